#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// Bytes kept in the order they came until it is known where they go. The first ones stay in
// memory, up to a bound; the rest go to a temporary file that has no name another program could
// open, and that the system takes away when it is closed, also when the process is killed. Any
// input is so held in a bounded amount of memory.
class HeldBytes {
 public:
  explicit HeldBytes(std::size_t inMemory);
  ~HeldBytes();
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  // False, with the reason, when the bytes could not be kept: the temporary file could not be
  // made, or not written (its file system is full).
  bool append(const std::uint8_t* data, std::size_t size, std::string& reason);

  // Takes each piece of what is held, in order; false to stop.
  using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
  // Gives every byte held to sink, in order. False when sink stopped (reason left empty) or the
  // temporary file could not be read back (with the reason).
  bool drain(const Sink& sink, std::string& reason);

  std::uint64_t size() const { return memory_.size() + spilled_; }

 private:
  class SpillFile;

  std::size_t inMemory_;
  std::vector<std::uint8_t> memory_;
  std::unique_ptr<SpillFile> spill_;
  std::uint64_t spilled_ = 0;
};

}  // namespace cli
