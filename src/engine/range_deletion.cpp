#include "engine/range_deletion.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "platform/pending_events.h"

namespace engine {
namespace {

constexpr double kTwoTo32 = 4294967296.0;
constexpr std::size_t kBufferAlignment = 4096;

struct AlignedDelete {
  void operator()(std::uint8_t* buffer) const {
    ::operator delete[](buffer, std::align_val_t(kBufferAlignment));
  }
};

std::int32_t roundToInt32(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

std::int32_t flipTopBit(std::int32_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) ^ 0x80000000u);
}

platform::SystemError stepError(const char* message) {
  platform::SystemError error;
  error.code = -1;
  error.message = message;
  return error;
}

std::string position(double offset) { return std::to_string(static_cast<std::uint64_t>(offset)); }

// One deletion from an open file, carried out pass by pass. Between passes the host's events
// run; a host that must end at once can have the rest carried out without them.
//
// At every moment the bytes before write_ are final, and from write_ on the file is as it was:
// that is what lets a failure part way move the bytes back and leave the file as it was found.
class BlockMover {
 public:
  BlockMover(platform::File& file, double fileSize, double offset, double length,
             std::vector<std::uint8_t> removed, std::uint8_t* buffer)
      : file_(file),
        end_(fileSize),
        offset_(offset),
        length_(length),
        removed_(std::move(removed)),
        write_(offset),
        read_(offset + length),
        buffer_(buffer) {}

  bool done() const { return done_; }
  const std::optional<platform::SystemError>& failure() const { return failure_; }

  // One pass of the copy, or the final cut when nothing is left to copy.
  void step() {
    if (done_) return;
    if (read_ < end_) {
      copyOneBlock();
    } else {
      cutOrGoOn();
    }
  }

  void finish() {
    while (!done_) step();
  }

 private:
  void copyOneBlock() {
    const auto count = static_cast<std::uint32_t>(
        roundToInt32(std::min<double>(COPY_BLOCK_SIZE, end_ - read_)));
    std::uint32_t transferred = 0;
    if (!seekAbsolute(file_, read_) || !file_.read(buffer_, count, transferred)) {
      return putBack(file_.lastError());
    }
    // Before anything read is written back: a file that another program cut or rewrote since
    // the start would get stale bytes back, and zeros up to its old size.
    const std::optional<double> size = getFileSize64(file_);
    if (!size) return putBack(file_.lastError());
    if (*size < end_) return changedByAnotherProgram();
    // A pass that moves nothing would repeat forever: the file is not what its size says.
    if (transferred == 0) return putBack(stepError("the file ended before its size"));
    std::uint32_t written = 0;
    const bool wrote = seekAbsolute(file_, write_) && file_.write(buffer_, transferred, written);
    write_ += written;  // what a failing write did move is final all the same
    read_ = write_ + length_;
    if (!wrote) return putBack(file_.lastError());
    if (written == 0) return putBack(stepError("no byte could be written"));
  }

  // Another program may have written behind the end while the bytes moved: what it added moves
  // too, and only a size that held since the last look is cut.
  void cutOrGoOn() {
    const std::optional<double> size = getFileSize64(file_);
    if (!size) return putBack(file_.lastError());
    if (*size > end_) {
      end_ = *size;
      return;
    }
    if (*size < end_) return changedByAnotherProgram();
    if (write_ < end_ && (!seekAbsolute(file_, write_) || !file_.truncateHere())) {
      return putBack(file_.lastError());
    }
    done_ = true;
  }

  void changedByAnotherProgram() {
    platform::SystemError error = stepError("changed by another program while it was rewritten");
    if (write_ > offset_) {
      error.message += " (bytes " + position(offset_) + " to " + position(write_ - 1) +
                       " had already been moved " + position(length_) + " places forward)";
    }
    fail(error);
  }

  // Moves the bytes moved so far back where they were and writes the removed bytes back in
  // front of them: the file is then as it was found. Everything from write_ on is still as it
  // was, so only the bytes before it move, each into a place that was written already.
  void putBack(platform::SystemError error) {
    if (write_ <= offset_) return fail(error);
    if (removed_.size() != static_cast<std::size_t>(length_)) {
      error.message += "; the file could not be put back as it was";
      return fail(error);
    }
    double end = write_ - length_;  // the bytes before it move length_ places towards the end
    while (end > offset_) {
      const double begin = std::max(offset_, end - COPY_BLOCK_SIZE);
      const auto count = static_cast<std::uint32_t>(roundToInt32(end - begin));
      std::uint32_t moved = 0;
      if (!seekAbsolute(file_, begin) || !file_.read(buffer_, count, moved) || moved != count ||
          !seekAbsolute(file_, begin + length_) || !file_.write(buffer_, count, moved) ||
          moved != count) {
        return putBackFailed(error, begin, end + length_);
      }
      end = begin;
    }
    std::uint32_t written = 0;
    if (!seekAbsolute(file_, offset_) ||
        !file_.write(removed_.data(), static_cast<std::uint32_t>(removed_.size()), written) ||
        written != removed_.size()) {
      return putBackFailed(error, offset_, offset_ + length_);
    }
    error.message += "; the file was put back as it was";
    fail(error);
  }

  // Says exactly where which bytes are: before `mixedFrom` they are the moved ones, from
  // `mixedTo` on the original ones, in between some of each.
  void putBackFailed(platform::SystemError error, double mixedFrom, double mixedTo) {
    const platform::SystemError& why = file_.lastError();
    error.message += "; putting the file back failed too (" +
                     (why.message.empty() ? std::string("short read or write") : why.message) +
                     "): ";
    if (mixedFrom > offset_) {
      error.message += "bytes " + position(offset_) + " to " + position(mixedFrom - 1) +
                       " hold what was at bytes " + position(offset_ + length_) + " to " +
                       position(mixedFrom + length_ - 1) + ", ";
    }
    error.message += "bytes " + position(mixedFrom) + " to " + position(mixedTo - 1) +
                     " are a mix of the old and the moved, from byte " + position(mixedTo) +
                     " on it is as it was, and the " + position(length_) +
                     " bytes removed from byte " + position(offset_) + " are missing";
    fail(error);
  }

  void fail(const platform::SystemError& error) {
    failure_ = error;
    done_ = true;
  }

  platform::File& file_;
  double end_;  // the size the bytes move up to; grows when another program appends
  const double offset_;
  const double length_;
  const std::vector<std::uint8_t> removed_;  // the deleted bytes, to put them back
  double write_;
  double read_;
  std::uint8_t* const buffer_;
  bool done_ = false;
  std::optional<platform::SystemError> failure_;
};

// The deletion under way on this thread, innermost first; a handler that runs inside the
// deletion's event pump reaches it through here.
thread_local BlockMover* runningDeletion = nullptr;

class RunningDeletionScope {
 public:
  explicit RunningDeletionScope(BlockMover& mover) : previous_(runningDeletion) {
    runningDeletion = &mover;
  }
  ~RunningDeletionScope() { runningDeletion = previous_; }
  RunningDeletionScope(const RunningDeletionScope&) = delete;
  RunningDeletionScope& operator=(const RunningDeletionScope&) = delete;

 private:
  BlockMover* previous_;
};

}  // namespace

double toUnsigned32(std::int32_t value) { return 2147483648.0 + flipTopBit(value); }

std::optional<double> getFileSize64(platform::File& file) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (!file.getSize(low, high)) return std::nullopt;
  return static_cast<std::int32_t>(high) * kTwoTo32 + toUnsigned32(static_cast<std::int32_t>(low));
}

std::int32_t splitOffset(double offset, std::int32_t& high) {
  const auto quotient = static_cast<std::int32_t>(std::trunc(offset / kTwoTo32));
  high = quotient;
  const double rest = offset - quotient * kTwoTo32;
  if (rest <= 2147483647.0) return roundToInt32(rest);
  return flipTopBit(roundToInt32(rest - 2147483648.0));
}

bool seekAbsolute(platform::File& file, double offset) {
  std::int32_t high = 0;
  const std::int32_t low = splitOffset(offset, high);
  return file.seek(low, high);
}

bool deleteRange(platform::File& file, double offset, double length,
                 platform::SystemError& error) {
  const std::optional<double> size = getFileSize64(file);
  if (!size) {
    error = file.lastError();
    return false;
  }
  // A sparse or compressed file takes more space as its bytes move; found out part way, the
  // lack of it would leave the file half moved.
  std::uint64_t allocated = 0;
  std::uint64_t available = 0;
  if (file.allocatedSize(allocated) && allocated < *size && file.freeSpace(available) &&
      available < static_cast<std::uint64_t>(*size) - allocated + COPY_BLOCK_SIZE) {
    error = stepError("not enough free space to rewrite it in place");
    return false;
  }

  // Page-aligned: the kernel's copies to and from a buffer that starts 16 bytes into a page, as
  // a large allocation does, run at a fraction of their speed on some processors.
  const std::unique_ptr<std::uint8_t[], AlignedDelete> buffer(static_cast<std::uint8_t*>(
      ::operator new[](COPY_BLOCK_SIZE, std::align_val_t(kBufferAlignment), std::nothrow)));
  if (!buffer) {
    error = stepError("no memory for the copy buffer");
    return false;
  }

  // The bytes to delete, kept so that a failure part way can write them back.
  std::vector<std::uint8_t> removed;
  const double present = std::max(0.0, std::min(length, *size - offset));
  if (present > 0 && present <= COPY_BLOCK_SIZE) {
    removed.resize(static_cast<std::size_t>(present));
    std::uint32_t got = 0;
    if (!seekAbsolute(file, offset) ||
        !file.read(removed.data(), static_cast<std::uint32_t>(removed.size()), got)) {
      error = file.lastError();
      return false;
    }
    removed.resize(got);
  }

  BlockMover mover(file, *size, offset, present < length ? present : length, std::move(removed),
                   buffer.get());
  const RunningDeletionScope running(mover);
  for (;;) {
    mover.step();
    if (mover.done()) break;
    platform::processPendingEvents();
    // A handler inside the pump may have carried the rest out already.
    if (mover.done()) break;
  }
  if (mover.failure()) {
    error = *mover.failure();
    return false;
  }
  return true;
}

void finishRunningDeletion() {
  if (runningDeletion != nullptr) runningDeletion->finish();
}

bool deleteDataFromFile(const platform::PathString& path, std::int32_t start, std::int32_t length) {
  if (start < 1 || length < 0) return false;
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      platform::sharedFileSystem().OpenExclusive(path, platform::LinkPolicy::Follow, error);
  if (!file) return false;
  return deleteRange(*file, start - 1.0, length, error);
}

}  // namespace engine
