#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

// Reads and writes of a whole range, however many calls each takes: one transfer may move fewer
// bytes than asked for before the end (a share, a pipe, a signal), and a range judged or
// rewritten from part of it would be judged or rewritten wrong.
namespace engine {

// The most one call moves, well inside what a 32-bit count holds.
inline constexpr std::size_t kMostPerTransfer = std::size_t(1) << 30;

// Reads up to `count` bytes from `at` on and gives how many it read: fewer only where the file
// ends. False when a read fails.
inline bool readUpTo(platform::File& file, std::uint64_t at, std::uint8_t* buffer,
                     std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    std::uint32_t moved = 0;
    const auto part = static_cast<std::uint32_t>(std::min(count - got, kMostPerTransfer));
    if (!file.readAt(at + got, buffer + got, part, moved)) return false;
    if (moved == 0) break;
    got += moved;
  }
  return true;
}

// Reads `count` bytes from `at` on; false when a read fails or the file ends before them.
inline bool readWhole(platform::File& file, std::uint64_t at, std::uint8_t* buffer,
                      std::size_t count) {
  std::size_t got = 0;
  return readUpTo(file, at, buffer, count, got) && got == count;
}

// Writes `count` bytes at `at`; false when a write fails or moves nothing. `written`, when
// given, says how many were written.
inline bool writeWhole(platform::File& file, std::uint64_t at, const std::uint8_t* buffer,
                       std::size_t count, std::size_t* written = nullptr) {
  std::size_t ignored = 0;
  std::size_t& done = written != nullptr ? *written : ignored;
  done = 0;
  while (done < count) {
    std::uint32_t moved = 0;
    const auto part = static_cast<std::uint32_t>(std::min(count - done, kMostPerTransfer));
    if (!file.writeAt(at + done, buffer + done, part, moved)) return false;
    if (moved == 0) return false;
    done += moved;
  }
  return true;
}

}  // namespace engine
