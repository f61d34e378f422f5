#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// A deletion's block is written over bytes it has itself read already, a few places on: a write
// that a kill cuts short leaves every byte in the file (page by page, in rising order, as a
// write reaches the cache), and only where the new bytes end is unknown. Two bytes a page say
// it: the first and the last place where the page's new bytes differ from its old ones. A page
// without such a place is the same either way.

// The samples of the block `written` (count bytes) about to be written at `at`, over the file's
// old bytes there: `carry` (the deleted length of them) and then the block itself, that many
// places on.
std::vector<std::uint8_t> sampleDeletionBlock(std::uint64_t at, const std::uint8_t* written,
                                              std::uint32_t count,
                                              const std::vector<std::uint8_t>& carry);

// The block as it was to be written, rebuilt from what the file holds from `at` on (count plus
// `length` bytes) and the samples; nothing, with the byte range in why, when a page is neither
// old nor new, or a byte needed has been written over.
std::optional<std::vector<std::uint8_t>> rebuildDeletionBlock(
    std::uint64_t at, std::uint32_t count, std::size_t length,
    const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& samples,
    std::string& why);

// A forward insertion's block is written over bytes it has not read yet: the new byte at i is
// the old one `length` places before it. The same two samples a page tell how far a write cut
// by a kill came; the last `length` old bytes of each page, which the new bytes of the next
// page hold and which are lost where the write stopped at that page, are kept beside them.

// The samples of the block about to be written at `at`: `joined` holds the carry (the length
// old bytes before the block) and then the block's old bytes (count of them), so that the
// count bytes it begins with are what is written.
std::vector<std::uint8_t> sampleInsertionBlock(std::uint64_t at, const std::uint8_t* joined,
                                               std::uint32_t count, std::size_t length);

// The block's old bytes, rebuilt from what the file holds at [at, at + count) and the samples;
// nothing, with the byte range in why, when a page is neither old nor new.
std::optional<std::vector<std::uint8_t>> rebuildInsertionBlock(
    std::uint64_t at, std::uint32_t count, std::size_t length,
    const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& samples,
    std::string& why);

}  // namespace engine
