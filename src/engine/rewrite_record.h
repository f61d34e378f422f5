#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace engine {

// What a rewrite is doing to a file, kept in a small file of the user's state folder so that a
// later run can finish it when the process is killed or crashes part way.
enum class RecordOperation : std::uint8_t { Delete = 1, Insert = 2 };

// The step the record says is under way: written before the step begins, so that whatever of
// the step reached the file, the record knows how to carry it out again.
enum class RecordStep : std::uint8_t {
  Block = 1,  // one block of a deletion written from the copy the record holds, at `at`
  Cut = 2,    // the deletion's cut to `at`
  // 3 and 4 were the steps of an insertion that moved backwards from the end; no record of the
  // present format holds them.
  // A deletion's block written at `at`, of which the record holds the samples that tell how
  // far the write came (see block_samples.h) instead of a copy.
  SampledBlock = 5,
  // A forward insertion's block written at `at`: the bytes before it are final, the record's
  // copy begins with the carry (the bytes that were before `at`), and then holds either the
  // block as it was (ForwardBlock) or each page's samples and its last bytes as they were
  // (SampledForwardBlock, see block_samples.h).
  ForwardBlock = 6,
  SampledForwardBlock = 7,
  // The forward insertion's carry written at `at`, the end of what moved; with a count, over
  // bytes of the rewrite's own, else appended.
  Tail = 8,
  // A forward insertion moved back, block by block, from `at` up to `until`: the bytes before
  // `at` are as they were, the copy begins with the carry of the insertion (the bytes that
  // were at `until`), then the bytes that were at `at` before the block, then the block as it
  // is to be (RevertBlock) or its samples (SampledRevertBlock).
  RevertBlock = 9,
  SampledRevertBlock = 10,
  // The rewrite is over, and the record about to go: nothing is left to do.
  Over = 11,
};

inline constexpr std::size_t kMostRecordedBytes = 16;
// How many of the bytes a rewrite has made final a step names, at each end of them.
inline constexpr std::size_t kGuardLength = 16;

// The bytes at the two ends of what a rewrite has made final, [offset, at): a repair carries a
// step out only on a file that holds them, so that a file put back from a copy, or written by
// another program, is never taken for one the step left.
struct FinalGuard {
  std::uint8_t frontLength = 0;  // the first bytes, from offset on
  std::uint8_t behindLength = 0;  // the last bytes, up to at
  std::uint8_t front[kGuardLength] = {};
  std::uint8_t behind[kGuardLength] = {};
  // Bytes [from, from + count) have just been made final, right behind those before; `start`
  // is where the final bytes begin.
  void extend(std::uint64_t start, std::uint64_t from, const std::uint8_t* bytes,
              std::size_t count);
};

struct RecordState {
  RecordOperation operation = RecordOperation::Delete;
  RecordStep step = RecordStep::Block;
  std::uint64_t offset = 0;         // where the bytes are deleted or inserted
  std::vector<std::uint8_t> bytes;  // the bytes deleted or inserted
  platform::FileIdentity identity;
  std::uint64_t originalSize = 0;  // the size the rewrite began with
  std::uint64_t size = 0;          // the size the file has while the step runs
  platform::FileTime changed;      // the change time the file had before the step
  std::uint64_t at = 0;
  std::uint64_t until = 0;       // where the insertion being moved back had come to
  std::uint32_t count = 0;       // the length of the block
  std::uint32_t copyLength = 0;  // the length of what the record holds of it
  FinalGuard guard;
  bool durable = false;          // the rewrite flushes: so does its repair
  // The file's modification time before the rewrite, which a file put back gets again, and a
  // file finished too when the rewrite keeps it (-k).
  bool timeKnown = false;
  bool keepTime = false;
  platform::FileTime modified;
  std::uint32_t blockSize = 0;   // the most one pass moves; 0: the default
};

// One record, held open for as long as the rewrite (or its repair) runs: the hold is what tells
// a later run that the record is alive.
class RewriteRecord {
 public:
  // Makes the record of a new rewrite of the file that `file` is open on; nothing, with the
  // reason, when the state folder cannot be written (the rewrite must not begin then).
  static std::unique_ptr<RewriteRecord> create(platform::FileSystemObject& fileSystem,
                                               const platform::PathString& shownPath,
                                               const platform::PathString& openPath, bool durable,
                                               platform::SystemError& error);
  // Takes over a record found in the state folder, to carry its rewrite on.
  RewriteRecord(platform::FileSystemObject& fileSystem, platform::PathString recordPath,
                std::unique_ptr<platform::File> held, std::uint64_t sequence,
                std::uint64_t copyBase, bool durable);
  ~RewriteRecord();
  RewriteRecord(const RewriteRecord&) = delete;
  RewriteRecord& operator=(const RewriteRecord&) = delete;

  // Records the step before it is taken; with a block, its copy (count bytes) goes first. Under
  // durable the record is on the storage when this returns, and so is every write to `data`
  // made before it.
  bool note(const RecordState& state, const std::uint8_t* copy, platform::File& data,
            platform::SystemError& error);
  // Under durable, records that the rewrite is over, before remove(): a power cut while the
  // record is emptied could otherwise leave an older step whole beside a newer one emptied.
  bool noteOver(platform::File& data, platform::SystemError& error);
  // The rewrite is over (done, or put back by the process itself): the record goes.
  void remove();
  bool durable() const { return durable_; }
  // The most one pass of the rewrite moves: 1 MiB, or 16 MiB under durable, unless a test asks
  // for smaller blocks (a multiple of a page), to reach every step on a small file.
  std::uint32_t blockSize() const;
  void setBlockSize(std::uint32_t size) { blockSize_ = size; }
  // The file's modification time before the rewrite, and whether a finished rewrite keeps it.
  void setModificationTime(const platform::FileTime& time, bool keep) {
    timeKnown_ = true;
    keepTime_ = keep;
    modified_ = time;
  }
  // The lengths of the paths the record holds, kept in every step.
  void setPathLengths(std::uint32_t shown, std::uint32_t open);

 private:
  // As the public note; without dataWritten, nothing was written to `data` since the last note,
  // whose flush holds for this one too.
  bool note(const RecordState& state, const std::uint8_t* copy, platform::File& data,
            bool dataWritten, platform::SystemError& error);

  platform::FileSystemObject& fileSystem_;
  platform::PathString recordPath_;
  std::unique_ptr<platform::File> held_;
  std::uint64_t sequence_ = 0;
  std::uint64_t copyBase_ = 0;
  std::uint32_t shownLength_ = 0;
  std::uint32_t openLength_ = 0;
  bool durable_ = false;
  std::uint32_t blockSize_ = 0;
  bool timeKnown_ = false;
  bool keepTime_ = false;
  platform::FileTime modified_;
  bool removed_ = false;
  bool reusable_ = false;
  std::vector<std::uint8_t> unwrittenPaths_;
};

// A record as found: its newest whole step, the copy that step holds, and the file's paths.
struct FoundRecord {
  RecordState state;
  std::vector<std::uint8_t> copy;
  platform::PathString shownPath;
  platform::PathString openPath;
  std::uint64_t sequence = 0;
  std::uint64_t copyBase = 0;
  std::uint32_t shownLength = 0;  // in bytes, as the record keeps them
  std::uint32_t openLength = 0;
};

// What a record holds: its newest whole step; nothing to do (it was cut before its first step
// was written, and so before anything was written to its file, or its rewrite was over); or a
// record that cannot be read whole (damaged or cut short), which is never trusted.
struct ReadRecord {
  enum class Kind { Step, Nothing, Damaged } kind = Kind::Nothing;
  std::optional<FoundRecord> found;  // with Step
  std::string why;                   // with Damaged
};
ReadRecord readRecord(platform::File& record);

inline constexpr const char* kRecordSuffix = ".rewrite";

// Removes the record file that `held` holds, and then flushes the state folder, so that the
// name does not come back after a power cut: true when it is gone.
bool removeRecordFile(platform::FileSystemObject& fileSystem, std::unique_ptr<platform::File> held,
                      const platform::PathString& path, platform::SystemError& error);

// Whether a record's file name is one this process gave, and whether this process left that
// record behind unresolved (a rewrite that kept its record for the next run, or a repair that
// kept it): this process's other records are held by its own rewrites.
bool madeByThisProcess(const platform::PathString& name);
bool leftByThisProcess(const platform::PathString& recordPath);

}  // namespace engine
