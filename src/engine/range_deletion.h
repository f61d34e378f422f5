#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace engine {

class RewriteRecord;
struct RecordState;

// The most that one pass of the copy moves, and the size of the one buffer a call holds.
inline constexpr std::int32_t COPY_BLOCK_SIZE = 262144;
// The most one pass of a recorded rewrite moves under --durable, where every block waits for
// the disk twice (the file's bytes, then the record's copy of the next block), and the most a
// record's copy of a block holds.
inline constexpr std::int32_t kRecordedBlockSize = 16777216;
// The most one pass of a recorded rewrite moves without flushes, where the record holds a few
// samples of each page.
inline constexpr std::int32_t kSampledBlockSize = 1048576;

// What a rewrite calls between its passes, so that the host (the window) stays responsive;
// nothing for a host that needs no calls.
using BetweenSteps = std::function<void()>;

// Deletes `length` bytes at the 0-based `offset` of a file the caller has opened exclusively,
// in place: everything behind the range moves forward block by block inside the one open file,
// which is then cut to its new length; no temporary file is made. Calls betweenSteps after
// every pass but the last. The bytes to delete are read whole first, when they fit in one block, so that a
// failure part way can write them back. False, with the reason in error, when a step failed:
// the file is then untouched, or put back as it was, or the reason says which bytes are where.
// With a record, every step is recorded in it before it is taken (a range of more bytes than a
// record keeps is not), so that a later run can carry the rest out.
bool deleteRange(platform::File& file, std::uint64_t offset, std::uint64_t length,
                 platform::SystemError& error, const BetweenSteps& betweenSteps = {},
                 RewriteRecord* record = nullptr);

// Carry on a recorded deletion whose bytes before `written` are final and whose bytes from
// there on are as they were; every step is recorded in `record` as before. `carry` holds the
// bytes that were at `written` before the deletion.
bool resumeDeletion(platform::File& file, const RecordState& base, std::uint64_t written,
                    const std::vector<std::uint8_t>& carry, RewriteRecord& record,
                    platform::SystemError& error);

// Carries the rest of the deletion or insertion under way on this thread out at once, without
// calling its betweenSteps again, for a handler that runs inside those calls (the window's event
// pump) and must not return before the file is whole (the session is ending). Does nothing when
// none is under way.
void finishRunningDeletion();

}  // namespace engine
