#include "engine/range_deletion.h"

#include <algorithm>
#include <cmath>
#include <new>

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

// One deletion from an open file, carried out pass by pass. Between passes the host's events
// run; a host that must end at once can have the rest carried out without them.
class BlockMover {
 public:
  BlockMover(platform::File& file, double fileSize, double offset, double length,
             std::uint8_t* buffer)
      : file_(file),
        fileSize_(fileSize),
        length_(length),
        write_(offset),
        read_(offset + length),
        buffer_(buffer) {}

  bool done() const { return done_; }
  const std::optional<platform::SystemError>& failure() const { return failure_; }

  // One pass of the copy, or the final cut when nothing is left to copy.
  void step() {
    if (done_) return;
    if (read_ < fileSize_) {
      copyOneBlock();
    } else {
      if (write_ < fileSize_ && (!seekAbsolute(file_, write_) || !file_.truncateHere())) {
        fail(file_.lastError());
      }
      done_ = true;
    }
  }

  void finish() {
    while (!done_) step();
  }

 private:
  void copyOneBlock() {
    const auto count = static_cast<std::uint32_t>(
        roundToInt32(std::min<double>(COPY_BLOCK_SIZE, fileSize_ - read_)));
    std::uint32_t transferred = 0;
    if (!seekAbsolute(file_, read_) || !file_.read(buffer_, count, transferred)) {
      return fail(file_.lastError());
    }
    // A pass that moves nothing would repeat forever: the file is not what its size says.
    if (transferred == 0) return fail(stepError("the file ended before its size"));
    std::uint32_t written = 0;
    if (!seekAbsolute(file_, write_) || !file_.write(buffer_, transferred, written)) {
      return fail(file_.lastError());
    }
    if (written == 0) return fail(stepError("no byte could be written"));
    write_ += written;
    read_ = write_ + length_;
  }

  void fail(const platform::SystemError& error) {
    failure_ = error;
    done_ = true;
  }

  platform::File& file_;
  const double fileSize_;
  const double length_;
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

  // Page-aligned: the kernel's copies to and from a buffer that starts 16 bytes into a page, as
  // a large allocation does, run at a fraction of their speed on some processors.
  const std::unique_ptr<std::uint8_t[], AlignedDelete> buffer(static_cast<std::uint8_t*>(
      ::operator new[](COPY_BLOCK_SIZE, std::align_val_t(kBufferAlignment), std::nothrow)));
  if (!buffer) {
    error = stepError("no memory for the copy buffer");
    return false;
  }

  BlockMover mover(file, *size, offset, length, buffer.get());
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
