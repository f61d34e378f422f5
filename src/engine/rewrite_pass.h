#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/range_deletion.h"
#include "engine/rewrite_record.h"
#include "engine/whole_io.h"
#include "platform/file_system.h"

// What the rewrites of range_deletion.cpp and forward_insertion.cpp share: the pass-by-pass
// frame and its record.
namespace engine {

platform::SystemError stepError(const char* message);
std::string position(std::uint64_t offset);
// The error of the file's last call, or `otherwise` when it left none.
std::string whyFailed(const platform::File& file, const char* otherwise);
// The size of an open file; nothing when the query failed.
std::optional<std::uint64_t> sizeOf(platform::File& file);

// One rewrite of an open file, carried out pass by pass. Between passes the host is called; a
// host that must end at once can have the rest carried out without it.
class Rewrite {
 public:
  virtual ~Rewrite() = default;
  bool done() const { return done_; }
  const std::optional<platform::SystemError>& failure() const { return failure_; }
  // One pass; the last one ends the rewrite.
  virtual void step() = 0;
  void finish() {
    while (!done_) step();
  }
  // Every step from now on is recorded before it is taken, as a step of `base`'s rewrite.
  void keepRecord(RewriteRecord* record, RecordState base) {
    record_ = record;
    base_ = std::move(base);
    // What the steps make final is followed from here on; a rewrite carried on knows it from
    // its record.
    guard_ = base_.guard;
    base_.guard = {};
    blockSize_ = static_cast<std::int32_t>(record->blockSize());
  }

 protected:
  void fail(const platform::SystemError& error) {
    dropRecord();
    failure_ = error;
    done_ = true;
  }
  // A write of the step the record holds failed: the file is as a kill there would leave it,
  // so the record stays, and the next run carries the step out from it, where the process
  // could only say which bytes are missing.
  void failLeavingRecord(platform::SystemError error) {
    if (record_ != nullptr) error.message += "; the next run finishes it from its record";
    record_ = nullptr;
    failure_ = std::move(error);
    done_ = true;
  }
  // The process itself puts the file back or says what is where: the record would no longer
  // tell what the file holds.
  void dropRecord() {
    if (record_ != nullptr) record_->remove();
    record_ = nullptr;
  }
  // The process has put the file back: the record says so (under durable) and goes.
  void recordOver(platform::File& file) {
    platform::SystemError ignored;
    if (record_ != nullptr) record_->noteOver(file, ignored);
    dropRecord();
  }
  // The size, and with a record the change time too, from one look at the file.
  std::optional<std::uint64_t> sizeNow(platform::File& file) {
    if (record_ == nullptr) return sizeOf(file);
    platform::FileState now;
    if (!file.state(now)) return std::nullopt;
    changed_ = now.changed;
    return now.size;
  }
  // Records the step about to be taken; false, with the reason, when that failed (the step must
  // not be taken then).
  bool noteStep(platform::File& file, RecordStep step, std::uint64_t size, std::uint64_t at,
                std::uint32_t count, const std::uint8_t* copy, platform::SystemError& error) {
    return noteStep(file, step, size, at, count, copy, count, error);
  }
  bool noteStep(platform::File& file, RecordStep step, std::uint64_t size, std::uint64_t at,
                std::uint32_t count, const std::uint8_t* copy, std::uint32_t copyLength,
                platform::SystemError& error, std::uint64_t until = 0) {
    if (record_ == nullptr) return true;
    RecordState state = base_;
    state.step = step;
    state.size = size;
    state.changed = changed_;
    state.at = at;
    state.until = until;
    state.count = count;
    state.copyLength = copy != nullptr ? copyLength : 0;
    state.guard = guard_;
    return record_->note(state, copy, file, error);
  }
  // The bytes [at, at + count) are final now, right behind those made final before.
  void madeFinal(std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
    guard_.extend(base_.offset, at, bytes, count);
  }
  // What moves back is followed from its start.
  void restartFinal() { guard_ = {}; }
  bool recorded() const { return record_ != nullptr; }
  // The most one pass moves: larger with a record, whose cost per block is then spread wider.
  std::int32_t blockSize_ = COPY_BLOCK_SIZE;
  bool recordDurable() const { return record_ != nullptr && record_->durable(); }
  bool done_ = false;

 private:
  std::optional<platform::SystemError> failure_;
  RewriteRecord* record_ = nullptr;
  RecordState base_;
  FinalGuard guard_;
  platform::FileTime changed_;
};

// The block loop that every rewrite shares: a pass, then the host's call.
bool runPasses(Rewrite& rewrite, platform::SystemError& error, const BetweenSteps& betweenSteps);

struct AlignedDelete {
  void operator()(std::uint8_t* buffer) const;
};
using BlockBuffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

// A page-aligned buffer of one block (with a record, no larger than a file of `fileSize`
// needs), and `extra` bytes more; nothing, with the reason, when memory is short.
BlockBuffer allocateBlock(platform::SystemError& error, bool recorded = false,
                          std::uint64_t fileSize = 0, std::size_t extra = 0,
                          std::size_t most = kRecordedBlockSize);
// How many bytes of a block allocateBlock gives, `extra` aside.
std::size_t blockBufferSize(bool recorded, std::uint64_t fileSize, std::size_t most);
// A page-aligned buffer of `size` bytes; nothing when memory is short.
BlockBuffer allocateAligned(std::size_t size);

// A sparse or compressed file takes more space as its bytes move: false, with the reason, when
// the volume has too little for the file to gain `growth` and hold what it does not hold yet.
bool enoughSpace(platform::File& file, std::uint64_t size, std::uint64_t growth,
                 platform::SystemError& error);

// What every step of a recorded rewrite shares; nothing when the file cannot tell what it is.
std::optional<RecordState> recordBase(platform::File& file, RecordOperation operation,
                                      std::uint64_t offset, std::vector<std::uint8_t> bytes,
                                      platform::SystemError& error);

}  // namespace engine
