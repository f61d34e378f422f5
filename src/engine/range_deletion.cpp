#include "engine/range_deletion.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "engine/block_samples.h"
#include "engine/rewrite_pass.h"
#include "engine/rewrite_record.h"

namespace engine {
namespace {

constexpr std::size_t kBufferAlignment = 4096;

// One deletion from an open file.
//
// At every moment the bytes before write_ are final, and from write_ on the file is as it was:
// that is what lets a failure part way move the bytes back and leave the file as it was found.
class BlockMover final : public Rewrite {
 public:
  // Without `removed`, a failure part way is only reported: the caller knows what to say.
  BlockMover(platform::File& file, std::uint64_t fileSize, std::uint64_t offset,
             std::uint64_t length, std::optional<std::vector<std::uint8_t>> removed,
             std::uint8_t* buffer, std::size_t capacity,
             std::optional<std::uint64_t> written = std::nullopt)
      : file_(file),
        end_(fileSize),
        offset_(offset),
        length_(length),
        removed_(std::move(removed)),
        write_(written.value_or(offset)),
        read_(write_ + length),
        buffer_(buffer),
        capacity_(capacity) {
    if (removed_ && removed_->size() == static_cast<std::size_t>(length)) carry_ = *removed_;
  }

  // The bytes that were at the place the next block is written to, for a deletion carried on.
  void setCarry(std::vector<std::uint8_t> carry) { carry_ = std::move(carry); }

  // Where the next byte is written: the bytes before it are final.
  std::uint64_t written() const { return write_; }

  // One pass of the copy, or the final cut when nothing is left to copy.
  void step() override {
    if (done_) return;
    if (read_ < end_) {
      copyOneBlock();
    } else {
      cutOrGoOn();
    }
  }

 private:
  void copyOneBlock() {
    auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(blockSize_), end_ - read_));
    // The buffer was sized to the file as it was; another program has appended since.
    if (count > capacity_) {
      if (!grown_) {
        grown_ = allocateAligned(static_cast<std::size_t>(blockSize_));
        if (grown_) {
          buffer_ = grown_.get();
          capacity_ = static_cast<std::size_t>(blockSize_);
        }
      }
      count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(capacity_));
    }
    std::uint32_t transferred = 0;
    if (!file_.readAt(read_, buffer_, count, transferred)) {
      return putBack(file_.lastError());
    }
    // Before anything read is written back: a file that another program cut or rewrote since
    // the start would get stale bytes back, and zeros up to its old size.
    const std::optional<std::uint64_t> size = sizeNow(file_);
    if (!size) return putBack(file_.lastError());
    if (*size < end_) return changedByAnotherProgram();
    // A pass that moves nothing would repeat forever: the file is not what its size says.
    if (transferred == 0) return putBack(stepError("the file ended before its size"));
    platform::SystemError recordFailure;
    // Without flushes a write is cut only by a kill, page by page in rising order, and a few
    // samples tell how far it came; a power cut may keep any of its sectors, and only a copy of
    // the block tells them apart.
    if (recorded() && !recordDurable() && carry_.size() == static_cast<std::size_t>(length_)) {
      const std::vector<std::uint8_t> samples =
          sampleDeletionBlock(write_, buffer_, transferred, carry_);
      if (!noteStep(file_, RecordStep::SampledBlock, *size, write_, transferred, samples.data(),
                    static_cast<std::uint32_t>(samples.size()), recordFailure)) {
        return putBack(recordFailure);
      }
    } else if (!noteStep(file_, RecordStep::Block, *size, write_, transferred, buffer_,
                         recordFailure)) {
      return putBack(recordFailure);
    }
    std::uint32_t written = 0;
    const bool wrote = file_.writeAt(write_, buffer_, transferred, written);
    madeFinal(write_, buffer_, written);
    write_ += written;  // what a failing write did move is final all the same
    read_ = write_ + length_;
    advanceCarry(written);
    if (!wrote) return putBack(file_.lastError());
    if (written == 0) return putBack(stepError("no byte could be written"));
    // The storage takes the block while the next one is read; the next step's record waits
    // for it.
    if (recordDurable()) file_.startFlush();
  }

  // The bytes that were at write_ before the block: the carry and the block read, `written`
  // places on.
  void advanceCarry(std::uint32_t written) {
    const std::size_t length = carry_.size();
    if (length == 0 || written == 0) return;
    std::vector<std::uint8_t> next(length);
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t at = written + i;
      next[i] = at < length ? carry_[at] : buffer_[at - length];
    }
    carry_ = std::move(next);
  }

  // Another program may have written behind the end while the bytes moved: what it added moves
  // too, and only a size that held since the last look is cut.
  void cutOrGoOn() {
    const std::optional<std::uint64_t> size = sizeNow(file_);
    if (!size) return putBack(file_.lastError());
    if (*size > end_) {
      end_ = *size;
      return;
    }
    if (*size < end_) return changedByAnotherProgram();
    platform::SystemError recordFailure;
    if (write_ < end_ &&
        !noteStep(file_, RecordStep::Cut, *size, write_, 0, nullptr, recordFailure)) {
      return putBack(recordFailure);
    }
    if (write_ < end_ && !file_.truncateAt(write_)) {
      return putBack(file_.lastError());
    }
    if (recorded() && recordDurable() && !file_.flush()) return fail(file_.lastError());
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
    dropRecord();
    if (write_ <= offset_ || !removed_) return fail(error);
    const std::vector<std::uint8_t>& removed = *removed_;
    if (removed.size() != length_) {
      // More than a block was deleted, and not kept: the moved bytes stay where they are.
      error.message += "; the file could not be put back as it was: bytes " + position(offset_) +
                       " to " + position(write_ - 1) + " hold what was at bytes " +
                       position(offset_ + length_) + " to " + position(write_ + length_ - 1) +
                       ", and from byte " + position(write_) + " on it is as it was";
      return fail(error);
    }
    // The bytes before `end` move length_ places towards the end; the last length_ bytes moved
    // are still where they came from, too.
    std::uint64_t end = write_ - offset_ > length_ ? write_ - length_ : offset_;
    while (end > offset_) {
      const std::uint64_t begin = end - offset_ > capacity_ ? end - capacity_ : offset_;
      const auto count = static_cast<std::size_t>(end - begin);
      if (!readWhole(file_, begin, buffer_, count) ||
          !writeWhole(file_, begin + length_, buffer_, count)) {
        return putBackFailed(error, begin, end + length_);
      }
      end = begin;
    }
    if (!writeWhole(file_, offset_, removed.data(), removed.size())) {
      return putBackFailed(error, offset_, offset_ + length_);
    }
    error.message += "; the file was put back as it was";
    fail(error);
  }

  // Says exactly where which bytes are: before `mixedFrom` they are the moved ones, from
  // `mixedTo` on the original ones, in between some of each.
  void putBackFailed(platform::SystemError error, std::uint64_t mixedFrom, std::uint64_t mixedTo) {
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

  platform::File& file_;
  std::uint64_t end_;  // the size the bytes move up to; grows when another program appends
  const std::uint64_t offset_;
  const std::uint64_t length_;
  const std::optional<std::vector<std::uint8_t>> removed_;  // the deleted bytes, to put back
  std::uint64_t write_;
  std::uint64_t read_;
  std::uint8_t* buffer_;
  std::size_t capacity_;
  BlockBuffer grown_;
  std::vector<std::uint8_t> carry_;  // the old bytes at write_, which the next block overwrites
};

// The rewrite under way on this thread, innermost first; a handler that runs inside the
// rewrite's event pump reaches it through here.
thread_local Rewrite* runningRewrite = nullptr;

class RunningRewriteScope {
 public:
  explicit RunningRewriteScope(Rewrite& rewrite) : previous_(runningRewrite) {
    runningRewrite = &rewrite;
  }
  ~RunningRewriteScope() { runningRewrite = previous_; }
  RunningRewriteScope(const RunningRewriteScope&) = delete;
  RunningRewriteScope& operator=(const RunningRewriteScope&) = delete;

 private:
  Rewrite* previous_;
};

}  // namespace

std::optional<std::uint64_t> sizeOf(platform::File& file) {
  std::uint64_t size = 0;
  if (!file.size(size)) return std::nullopt;
  return size;
}

void AlignedDelete::operator()(std::uint8_t* buffer) const {
  ::operator delete[](buffer, std::align_val_t(kBufferAlignment));
}

platform::SystemError stepError(const char* message) {
  platform::SystemError error;
  error.code = -1;
  error.message = message;
  return error;
}

std::string position(std::uint64_t offset) { return std::to_string(offset); }

std::string whyFailed(const platform::File& file, const char* otherwise) {
  return file.lastError().message.empty() ? std::string(otherwise) : file.lastError().message;
}

bool runPasses(Rewrite& rewrite, platform::SystemError& error, const BetweenSteps& betweenSteps) {
  const RunningRewriteScope running(rewrite);
  for (;;) {
    rewrite.step();
    if (rewrite.done()) break;
    if (betweenSteps) betweenSteps();
    // A handler inside the host's call may have carried the rest out already.
    if (rewrite.done()) break;
  }
  if (rewrite.failure()) {
    error = *rewrite.failure();
    return false;
  }
  return true;
}

// Page-aligned: the kernel's copies to and from a buffer that starts 16 bytes into a page, as
// a large allocation does, run at a fraction of their speed on some processors.
// With a record, no larger than the file needs: a small file's rewrite then takes no mapping of
// its own from the system.
std::size_t blockBufferSize(bool recorded, std::uint64_t fileSize, std::size_t most) {
  if (!recorded) return COPY_BLOCK_SIZE;
  const std::uint64_t needed =
      (fileSize + kMostRecordedBytes + kBufferAlignment - 1) / kBufferAlignment;
  return static_cast<std::size_t>(
             std::min<std::uint64_t>(most / kBufferAlignment, std::max<std::uint64_t>(1, needed))) *
         kBufferAlignment;
}

BlockBuffer allocateAligned(std::size_t size) {
  return BlockBuffer(static_cast<std::uint8_t*>(
      ::operator new[](size, std::align_val_t(kBufferAlignment), std::nothrow)));
}

BlockBuffer allocateBlock(platform::SystemError& error, bool recorded, std::uint64_t fileSize,
                          std::size_t extra, std::size_t most) {
  const std::size_t size = blockBufferSize(recorded, fileSize, most) +
                           (extra + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
  BlockBuffer buffer = allocateAligned(size);
  if (!buffer) error = stepError("no memory for the copy buffer");
  return buffer;
}

// Found out part way, the lack of space would leave the file half moved. A file that is not
// sparse needs only its growth, and the first write that takes it fails before anything moved.
bool enoughSpace(platform::File& file, std::uint64_t size, std::uint64_t growth,
                 platform::SystemError& error) {
  std::uint64_t allocated = 0;
  std::uint64_t available = 0;
  if (file.allocatedSize(allocated) && allocated < size && file.freeSpace(available) &&
      available < size + growth - allocated + COPY_BLOCK_SIZE) {
    error = stepError("not enough free space to rewrite it in place");
    return false;
  }
  return true;
}

std::optional<RecordState> recordBase(platform::File& file, RecordOperation operation,
                                      std::uint64_t offset, std::vector<std::uint8_t> bytes,
                                      platform::SystemError& error) {
  platform::FileState now;
  if (!file.state(now)) {
    error = file.lastError();
    return std::nullopt;
  }
  RecordState base;
  base.operation = operation;
  base.offset = offset;
  base.bytes = std::move(bytes);
  base.identity = now.identity;
  base.originalSize = now.size;
  return base;
}

bool resumeDeletion(platform::File& file, const RecordState& base, std::uint64_t written,
                    const std::vector<std::uint8_t>& carry, RewriteRecord& record,
                    platform::SystemError& error) {
  const std::optional<std::uint64_t> size = sizeOf(file);
  if (!size) {
    error = file.lastError();
    return false;
  }
  const std::size_t capacity = blockBufferSize(true, *size, record.blockSize());
  const BlockBuffer buffer = allocateBlock(error, true, *size, 0, record.blockSize());
  if (!buffer) return false;
  BlockMover mover(file, *size, base.offset, base.bytes.size(), std::nullopt, buffer.get(),
                   capacity, written);
  mover.setCarry(carry);
  mover.keepRecord(&record, base);
  return runPasses(mover, error, {});
}

bool deleteRange(platform::File& file, std::uint64_t offset, std::uint64_t length,
                 platform::SystemError& error, const BetweenSteps& betweenSteps,
                 RewriteRecord* record) {
  const std::optional<std::uint64_t> size = sizeOf(file);
  if (!size) {
    error = file.lastError();
    return false;
  }
  if (!enoughSpace(file, *size, 0, error)) return false;
  const std::size_t most = record != nullptr ? record->blockSize() : COPY_BLOCK_SIZE;
  const std::size_t capacity = blockBufferSize(record != nullptr, *size, most);
  const BlockBuffer buffer = allocateBlock(error, record != nullptr, *size, 0, most);
  if (!buffer) return false;

  // The bytes to delete, kept so that a failure part way can write them back.
  std::vector<std::uint8_t> removed;
  const std::uint64_t present = offset < *size ? std::min(length, *size - offset) : 0;
  if (present > 0 && present <= COPY_BLOCK_SIZE) {
    removed.resize(static_cast<std::size_t>(present));
    // Whole, or nothing is written: without all of them a failure part way could not be undone.
    if (!readWhole(file, offset, removed.data(), removed.size())) {
      error = file.lastError();
      if (error.message.empty()) error = stepError("the file ended before its size");
      return false;
    }
  }

  std::optional<RecordState> base;
  // A record can put back only what it holds: a range longer than it keeps is not recorded.
  if (record != nullptr && removed.size() <= kMostRecordedBytes && removed.size() == length) {
    base = recordBase(file, RecordOperation::Delete, offset, removed, error);
    if (!base) return false;
  }
  BlockMover mover(file, *size, offset, present < length ? present : length, std::move(removed),
                   buffer.get(), capacity);
  if (base) mover.keepRecord(record, *base);
  return runPasses(mover, error, betweenSteps);
}

void finishRunningDeletion() {
  if (runningRewrite != nullptr) runningRewrite->finish();
}

}  // namespace engine
