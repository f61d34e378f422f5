#include "engine/forward_insertion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/block_samples.h"
#include "engine/rewrite_pass.h"
#include "engine/rewrite_record.h"
#include "engine/utf8_text.h"

namespace engine {
namespace {

// The bytes a block reads begin a page into its buffer, so that the kernel copies them to a
// page-aligned place; the carry lies right in front of them, and the block is written from
// there.
constexpr std::size_t kLead = 4096;
constexpr std::uint64_t kPage = 4096;

// One forward insertion into an open file.
//
// At every moment the bytes before write_ are final, from write_ on the file is as it was, and
// carry_ holds the bytes that were before write_ (the inserted ones at first): the file as it
// was is the final bytes from offset + length on, the carry, and the rest. Moving back, the
// bytes before revertAt_ are as they were again, and revertCarry_ holds those that were at
// revertAt_.
class ForwardInserter final : public Rewrite {
 public:
  ForwardInserter(platform::File& file, std::uint64_t size, std::uint64_t offset,
                  const std::vector<std::uint8_t>& bytes, std::uint8_t* buffer,
                  std::size_t capacity)
      : file_(file),
        offset_(offset),
        length_(bytes.size()),
        end_(size),
        write_(offset),
        carry_(bytes),
        data_(buffer + kLead),
        capacity_(capacity) {}

  void checkText() { checkText_ = true; }
  bool notText() const { return notText_; }
  const char* wideMark() const { return wideMark_; }

  void resumeAt(std::uint64_t written, std::vector<std::uint8_t> carry) {
    write_ = written;
    carry_ = std::move(carry);
  }
  void revertFrom(std::uint64_t at, std::uint64_t until, std::vector<std::uint8_t> carry,
                  std::vector<std::uint8_t> insertionCarry) {
    reverting_ = true;
    revertAt_ = at;
    write_ = until;
    revertCarry_ = std::move(carry);
    carry_ = std::move(insertionCarry);
  }

  void step() override {
    if (done_) return;
    if (reverting_) return revertOneBlock();
    if (write_ < end_) return moveOneBlock();
    writeTail();
  }

 private:
  // The block from `at`, ending on a page's end where it can, and never more than the buffer
  // holds: the buffer was sized to the file as it was, and another program may have appended.
  std::uint32_t blockFrom(std::uint64_t at, std::uint64_t until) {
    const std::uint64_t reach = at + static_cast<std::uint64_t>(blockSize_);
    const std::uint64_t pageEnd = reach >= kPage ? (reach - kPage) / kPage * kPage : 0;
    const std::uint64_t count = std::min(pageEnd > at ? pageEnd - at : 1, until - at);
    if (count > capacity_ && !grown_) {
      grown_ = allocateAligned(static_cast<std::size_t>(blockSize_) + 2 * kLead);
      if (grown_) {
        data_ = grown_.get() + kLead;
        capacity_ = static_cast<std::size_t>(blockSize_);
      }
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, capacity_));
  }

  void moveOneBlock() {
    const std::uint32_t count = blockFrom(write_, end_);
    std::uint8_t* data = data_;
    std::uint8_t* joined = data - length_;
    std::memcpy(joined, carry_.data(), length_);
    if (!readWhole(file_, write_, data, count)) {
      if (!stillWhole()) return;
      platform::SystemError error = file_.lastError();
      if (error.message.empty()) error = stepError("the file ended before its size");
      return moveBack(error);
    }
    if (!stillWhole()) return;
    if (checkText_) {
      if (write_ == offset_ && offset_ == 0) {
        wideMark_ = wideMarkOf(data, std::min<std::uint32_t>(count, 4));
      }
      // Each block is judged before it is written, while the bytes the read brought are still
      // in this processor's cache: a check on another thread, reading them from memory, slowed
      // the copy more than it saved. Most files that are not text are told at their head.
      if (!check_.feed(data, count)) return notTextFound();
    }
    platform::SystemError recordFailure;
    bool noted = false;
    if (recordDurable()) {
      noted = noteStep(file_, RecordStep::ForwardBlock, end_, write_, count, joined,
                       count + static_cast<std::uint32_t>(length_), recordFailure);
    } else {
      std::vector<std::uint8_t> copy(carry_);
      const std::vector<std::uint8_t> samples =
          sampleInsertionBlock(write_, joined, count, length_);
      copy.insert(copy.end(), samples.begin(), samples.end());
      noted = noteStep(file_, RecordStep::SampledForwardBlock, end_, write_, count, copy.data(),
                       static_cast<std::uint32_t>(copy.size()), recordFailure);
    }
    if (!noted) {
      dropRecord();
      return moveBack(recordFailure);
    }
    std::size_t written = 0;
    const bool wrote = writeWhole(file_, write_, joined, count, &written);
    // What a failing write did move is final all the same.
    madeFinal(write_, joined, written);
    carry_.assign(joined + written, joined + written + length_);
    write_ += written;
    if (!wrote) {
      platform::SystemError error = file_.lastError();
      if (error.message.empty()) error = stepError("no byte could be written");
      return moveBack(error);
    }
    // The storage takes the block while the next one is read; the next step's record waits
    // for it.
    if (recordDurable()) file_.startFlush();
  }

  void writeTail() {
    if (checkText_ && !check_.whole()) return notTextFound();
    const std::optional<std::uint64_t> size = sizeNow(file_);
    if (!size) return moveBack(file_.lastError());
    if (*size < end_ + (overwriteTail_ ? length_ : 0)) return changedByAnotherProgram();
    // Another program appended behind the end while the bytes moved: what it added moves too.
    if (!overwriteTail_ && *size > end_) {
      end_ = *size;
      return;
    }
    platform::SystemError recordFailure;
    if (!noteStep(file_, RecordStep::Tail, *size, end_, overwriteTail_ ? length_ : 0, carry_.data(),
                  static_cast<std::uint32_t>(length_), recordFailure)) {
      dropRecord();
      return moveBack(recordFailure);
    }
    if (overwriteTail_) {
      if (!writeWhole(file_, end_, carry_.data(), length_)) {
        return failLeavingRecord(tailError());
      }
    } else {
      std::uint32_t appended = 0;
      std::uint64_t at = 0;
      if (!file_.append(carry_.data(), static_cast<std::uint32_t>(length_), appended, at) ||
          appended < length_) {
        // Nothing appended (a full disk): moving the bytes back needs no room, and leaves the
        // file as it was, where a record left to the next run would leave it short of its end.
        if (appended == 0) {
          platform::SystemError error = file_.lastError();
          if (error.message.empty()) error = stepError("no byte could be appended");
          return moveBack(error);
        }
        return failLeavingRecord(tailError());
      }
      // Another program appended in the instant before: its bytes lie in front of the carry,
      // and move on too; the carry then goes over the one appended here.
      if (at != end_) {
        end_ = at;
        overwriteTail_ = true;
        checkText_ = false;
        return;
      }
    }
    if (recordDurable() && !file_.flush()) return fail(file_.lastError());
    done_ = true;
  }

  platform::SystemError tailError() {
    platform::SystemError error = file_.lastError();
    if (error.message.empty()) error = stepError("no byte could be written");
    std::string carried;
    for (const std::uint8_t byte : carry_) carried += " " + std::to_string(byte);
    error.message += " (every byte from " + position(offset_ + length_) + " on is moved " +
                     position(length_) + " places on, and the last " + position(length_) +
                     " bytes are missing at byte " + position(end_) + ": they were" + carried + ")";
    return error;
  }

  // Before anything is written: a file that another program cut short since would get stale
  // bytes back.
  bool stillWhole() {
    const std::optional<std::uint64_t> size = sizeNow(file_);
    if (!size) {
      moveBack(file_.lastError());
      return false;
    }
    if (*size >= end_) return true;
    changedByAnotherProgram();
    return false;
  }

  void changedByAnotherProgram() {
    platform::SystemError error = stepError("changed by another program while it was rewritten");
    if (write_ > offset_) {
      std::string carried;
      for (const std::uint8_t byte : carry_) carried += " " + std::to_string(byte);
      error.message +=
          " (bytes " + position(offset_) + " to " + position(write_ - 1) + " hold what was " +
          position(length_) + " places before them, and the bytes that were at " +
          position(write_ - length_) + " to " + position(write_ - 1) + " were" + carried + ")";
    }
    fail(error);
  }

  void notTextFound() {
    notText_ = true;
    moveBack(std::nullopt);
  }

  // Moves what was carried forward back, so that the file is as it was found, recorded as
  // long as the record can be written.
  void moveBack(std::optional<platform::SystemError> why) {
    why_ = std::move(why);
    reverting_ = true;
    revertAt_ = offset_;
    restartFinal();
    if (write_ <= offset_) return finishRevert();
    revertCarry_.resize(length_);
    if (!readCarried(offset_, revertCarry_.data(), length_)) {
      return revertFailed("the bytes to move back cannot be read");
    }
  }

  // The bytes of the file as it would be with the carry written at write_, from `at` on.
  bool readCarried(std::uint64_t at, std::uint8_t* bytes, std::size_t count) {
    const std::size_t inFile =
        write_ > at ? static_cast<std::size_t>(std::min<std::uint64_t>(count, write_ - at)) : 0;
    if (inFile > 0 && !readWhole(file_, at, bytes, inFile)) return false;
    for (std::size_t i = inFile; i < count; ++i) {
      bytes[i] = carry_[static_cast<std::size_t>(at + i - write_)];
    }
    return true;
  }

  void revertOneBlock() {
    if (revertAt_ >= write_) return finishRevert();
    const std::uint32_t count = blockFrom(revertAt_, write_);
    std::uint8_t* data = data_;
    std::uint8_t* joined = data - length_;
    std::memcpy(joined, revertCarry_.data(), length_);
    if (!readCarried(revertAt_ + length_, data, count)) {
      return revertFailed(whyFailed(file_, "a read failed").c_str());
    }
    platform::SystemError recordFailure;
    std::vector<std::uint8_t> copy(carry_);
    if (recordDurable()) {
      copy.insert(copy.end(), joined, joined + count + length_);
    } else {
      copy.insert(copy.end(), revertCarry_.begin(), revertCarry_.end());
      const std::vector<std::uint8_t> samples =
          sampleDeletionBlock(revertAt_, data, count, revertCarry_);
      copy.insert(copy.end(), samples.begin(), samples.end());
    }
    const std::optional<std::uint64_t> size = sizeNow(file_);
    // Without the record the move back goes on all the same: the process knows where it is.
    if (!size ||
        !noteStep(file_, recordDurable() ? RecordStep::RevertBlock : RecordStep::SampledRevertBlock,
                  *size, revertAt_, count, copy.data(), static_cast<std::uint32_t>(copy.size()),
                  recordFailure, write_)) {
      dropRecord();
    }
    if (!writeWhole(file_, revertAt_, data, count)) {
      return revertFailed(whyFailed(file_, "no byte could be written").c_str());
    }
    madeFinal(revertAt_, data, count);
    revertCarry_.assign(joined + count, joined + count + length_);
    revertAt_ += count;
  }

  void finishRevert() {
    if (recordDurable() && !file_.flush())
      return revertFailed(whyFailed(file_, "no flush").c_str());
    recordOver(file_);
    if (why_) {
      platform::SystemError error = *why_;
      error.message += "; the file was put back as it was";
      return fail(error);
    }
    done_ = true;
  }

  void revertFailed(const char* what) {
    platform::SystemError error = why_.value_or(stepError("not UTF-8 text"));
    std::string carried;
    for (const std::uint8_t byte : carry_) carried += " " + std::to_string(byte);
    error.message += std::string("; putting the file back failed too (") + what + "): bytes 0 to " +
                     position(revertAt_ - 1) + " are as they were, bytes " + position(revertAt_) +
                     " to " + position(write_ - 1) + " hold what was " + position(length_) +
                     " places before them, and the bytes that were at " +
                     position(write_ - length_) + " to " + position(write_ - 1) + " were" + carried;
    notText_ = false;
    failLeavingRecord(error);
  }

  platform::File& file_;
  const std::uint64_t offset_;
  const std::size_t length_;
  std::uint64_t end_;    // the end of what moves
  std::uint64_t write_;  // the bytes before it are final (moving back: have been)
  std::vector<std::uint8_t> carry_;
  std::uint8_t* data_;  // where a block's bytes are read to, the carry in front
  std::size_t capacity_;  // how many bytes from data_ on the buffer holds
  BlockBuffer grown_;
  bool checkText_ = false;
  bool notText_ = false;
  bool overwriteTail_ = false;
  const char* wideMark_ = nullptr;
  bool reverting_ = false;
  std::uint64_t revertAt_ = 0;
  std::vector<std::uint8_t> revertCarry_;
  std::optional<platform::SystemError> why_;  // why the bytes move back; nothing: not text
  Utf8TextCheck check_;
};

// A block's buffer, with room for the carry in front of its bytes; `capacity` says how many
// bytes it holds behind the carry.
BlockBuffer allocateBuffer(std::uint64_t size, std::size_t length, const RewriteRecord& record,
                           std::size_t& capacity, platform::SystemError& error) {
  const std::uint64_t block = record.blockSize();
  capacity = blockBufferSize(true, std::min(block, size + length), record.blockSize());
  return allocateBlock(error, true, std::min(block, size + length), kLead + length,
                       record.blockSize());
}

}  // namespace

ForwardOutcome insertForward(platform::File& file, std::uint64_t offset,
                             const std::vector<std::uint8_t>& bytes, RewriteRecord& record,
                             platform::SystemError& error, const BetweenSteps& betweenSteps,
                             const char** wideMark) {
  if (bytes.empty() || bytes.size() > kMostRecordedBytes) {
    error = stepError("more bytes to insert than a record holds");
    return ForwardOutcome::Failed;
  }
  const std::optional<std::uint64_t> size = sizeOf(file);
  if (!size) {
    error = file.lastError();
    return ForwardOutcome::Failed;
  }
  if (offset > *size) {
    error = stepError("the place to insert at is beyond the end of the file");
    return ForwardOutcome::Failed;
  }
  // Most files that are not text tell it at their head, before their free space is judged: a
  // sparse file of NUL bytes is "not text", not short of space.
  {
    const std::uint64_t most = std::min<std::uint64_t>(65536, record.blockSize());
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(*size - offset, most)));
    if (!head.empty()) {
      if (!readWhole(file, offset, head.data(), head.size())) {
        error = file.lastError();
        if (error.message.empty()) error = stepError("the file ended before its size");
        return ForwardOutcome::Failed;
      }
      Utf8TextCheck check;
      if (!check.feed(head.data(), head.size())) {
        if (wideMark != nullptr && offset == 0) {
          *wideMark = wideMarkOf(head.data(), std::min<std::size_t>(head.size(), 4));
        }
        record.remove();
        return ForwardOutcome::NotText;
      }
    }
  }
  if (!enoughSpace(file, *size, bytes.size(), error)) {
    return ForwardOutcome::Failed;
  }
  std::size_t capacity = 0;
  const BlockBuffer buffer = allocateBuffer(*size, bytes.size(), record, capacity, error);
  if (!buffer) return ForwardOutcome::Failed;
  const std::optional<RecordState> base =
      recordBase(file, RecordOperation::Insert, offset, bytes, error);
  if (!base) return ForwardOutcome::Failed;
  ForwardInserter inserter(file, *size, offset, bytes, buffer.get(), capacity);
  inserter.keepRecord(&record, *base);
  inserter.checkText();
  const bool moved = runPasses(inserter, error, betweenSteps);
  if (wideMark != nullptr) *wideMark = inserter.wideMark();
  if (inserter.notText()) return ForwardOutcome::NotText;
  return moved ? ForwardOutcome::Inserted : ForwardOutcome::Failed;
}

bool resumeForwardInsertion(platform::File& file, const RecordState& base, std::uint64_t written,
                            const std::vector<std::uint8_t>& carry, RewriteRecord& record,
                            platform::SystemError& error) {
  std::size_t capacity = 0;
  const BlockBuffer buffer = allocateBuffer(base.size, base.bytes.size(), record, capacity, error);
  if (!buffer) return false;
  ForwardInserter inserter(file, base.originalSize, base.offset, base.bytes, buffer.get(),
                           capacity);
  inserter.resumeAt(written, carry);
  inserter.keepRecord(&record, base);
  return runPasses(inserter, error, {});
}

bool resumeForwardRevert(platform::File& file, const RecordState& base, std::uint64_t at,
                         const std::vector<std::uint8_t>& carry,
                         const std::vector<std::uint8_t>& insertionCarry, RewriteRecord& record,
                         platform::SystemError& error) {
  std::size_t capacity = 0;
  const BlockBuffer buffer = allocateBuffer(base.size, base.bytes.size(), record, capacity, error);
  if (!buffer) return false;
  ForwardInserter inserter(file, base.size, base.offset, base.bytes, buffer.get(), capacity);
  inserter.revertFrom(at, base.until, carry, insertionCarry);
  inserter.keepRecord(&record, base);
  return runPasses(inserter, error, {});
}

}  // namespace engine
