#include "engine/repair.h"

#include <algorithm>
#include <optional>

#include "engine/block_samples.h"
#include "engine/forward_insertion.h"
#include "engine/range_deletion.h"
#include "engine/rewrite_record.h"
#include "engine/utf8_text.h"
#include "engine/whole_io.h"

namespace engine {
namespace {

using Outcome = RepairReport::Outcome;

std::string number(std::uint64_t value) { return std::to_string(value); }

// Where the bytes of an interrupted rewrite are, for a file that cannot be repaired.
std::string whereBytesAre(const RecordState& state) {
  // The length of the deleted or inserted bytes is also the distance by which everything behind
  // them moves, so all the ranges below derive from it, offset and at. For a deletion of 3 bytes
  // at offset 100 with at 110, bytes 100 to 109 hold what was at 103 to 112.
  const std::uint64_t length = state.bytes.size();
  const bool block = state.step == RecordStep::Block || state.step == RecordStep::SampledBlock;
  const std::uint64_t end = state.at + (block ? state.count : 0);
  if (state.operation == RecordOperation::Delete) {
    // At this step all blocks have moved and at is the length the file is to have; only the
    // surplus at the end remains.
    if (state.step == RecordStep::Cut) {
      return "bytes " + number(state.offset) + " to " + number(state.at - 1) +
             " hold what was at " + number(state.offset + length) + " on, and the " +
             number(length) + " bytes after them are left over";
    }
    std::string text;
    // With at equal to offset no block has moved yet, so there is no range to name, and at - 1
    // would wrap around at offset 0.
    if (state.at > state.offset) {
      text = "bytes " + number(state.offset) + " to " + number(state.at - 1) +
             " hold what was at " + number(state.offset + length) + " to " +
             number(state.at + length - 1) + ", ";
    }
    return text + "bytes " + number(state.at) + " to " + number(end - 1) +
           " each hold either what was there or what was " + number(length) +
           " bytes further on, and from byte " + number(end) + " on the file is as it was";
  }
  const std::string moved = " hold what was " + number(length) + " places before them";
  if (state.step == RecordStep::Tail) {
    return "every byte from " + number(state.offset + length) + " on" + moved + ", and the last " +
           number(length) + " bytes, which the record holds, are missing at byte " +
           number(state.at);
  }
  // Three zones: moved before at, mixed inside the block, untouched behind it. The original bytes
  // just before at have been overwritten by the move, which is why the record has to hold them.
  if (state.step == RecordStep::ForwardBlock || state.step == RecordStep::SampledForwardBlock) {
    const std::uint64_t blockEnd = state.at + state.count;
    return "bytes " + number(state.offset) + " to " + number(state.at - 1) + moved + ", bytes " +
           number(state.at) + " to " + number(blockEnd - 1) +
           " each hold either what was there or what was " + number(length) +
           " places before, the " + number(length) + " bytes that were at " +
           number(state.at - length) + " to " + number(state.at - 1) +
           " are in the record, and from byte " + number(blockEnd) + " on the file is as it was";
  }
  // Moving back also runs from the front, so there are four zones: restored before at, mixed in
  // the block, still shifted up to until, and never moved from until on.
  if (state.step == RecordStep::RevertBlock || state.step == RecordStep::SampledRevertBlock) {
    const std::uint64_t blockEnd = state.at + state.count;
    return "bytes 0 to " + number(state.at - 1) + " are as they were, bytes " + number(state.at) +
           " to " + number(blockEnd - 1) + " each hold either what was there or what was " +
           number(length) + " places further on, bytes " + number(blockEnd) + " to " +
           number(state.until - 1) + moved + ", the " + number(length) + " bytes that were at " +
           number(state.until - length) + " to " + number(state.until - 1) +
           " are in the record, and from byte " + number(state.until) + " on the file is as it was";
  }
  return "the record does not say which bytes are where";
}

class Repair {
 public:
  // state_ is copied from found_.state and not from the parameter, which has been moved from by
  // then. This relies on found_ being declared before state_, as members are initialised in
  // declaration order.
  Repair(platform::FileSystemObject& fileSystem, FoundRecord found, platform::File& file,
         RewriteRecord& record, RepairReport& report)
      : fileSystem_(fileSystem),
        found_(std::move(found)),
        state_(found_.state),
        file_(file),
        record_(record),
        report_(report) {}

  void run() {
    platform::FileState now;
    if (!file_.state(now)) return kept("its state cannot be read: " + file_.lastError().message);
    if (!(now.identity == state_.identity)) return kept("another file has its path now");
    size_ = now.size;
    if (!guardHolds()) return;
    if (state_.operation == RecordOperation::Delete) {
      state_.step == RecordStep::Cut ? cut() : deletionBlock();
    } else if (state_.step == RecordStep::ForwardBlock ||
               state_.step == RecordStep::SampledForwardBlock) {
      forwardBlock();
    } else if (state_.step == RecordStep::Tail) {
      tail();
    } else if (state_.step == RecordStep::RevertBlock ||
               state_.step == RecordStep::SampledRevertBlock) {
      revertBlock();
    } else {
      kept("its step is not one that this version carries out");
    }
  }

 private:
  // The bytes to cut are the last ones moved, which the guard ends with: the change time would
  // say no more, and a flush does not keep it.
  void cut() {
    if (size_ == state_.at) return finished();
    if (size_ != state_.size || size_ < state_.at) return changed();
    const std::uint64_t length = state_.bytes.size();
    const FinalGuard& guard = state_.guard;
    if (size_ == state_.at + length && guard.behindLength >= length) {
      std::vector<std::uint8_t> left(length);
      if (!readWhole(file_, state_.at, left.data(), left.size()))
        return failed(file_.lastError().message);
      if (!std::equal(left.begin(), left.end(), guard.behind + guard.behindLength - length)) {
        return notAsRecorded(state_.at, state_.at + length);
      }
    }
    if (!file_.truncateAt(state_.at)) {
      return failed(file_.lastError().message);
    }
    finished();
  }

  // The bytes the rewrite had made final are what its record says they were: a file put back
  // from a copy, or written by another program, is not the one its step left.
  bool guardHolds() {
    const FinalGuard& guard = state_.guard;
    const auto holds = [&](std::uint64_t from, const std::uint8_t* expected, std::size_t count) {
      if (count == 0) return true;
      if (from + count > size_) {
        notAsRecorded(from, from + count);
        return false;
      }
      std::vector<std::uint8_t> bytes(count);
      if (!readWhole(file_, from, bytes.data(), bytes.size())) {
        failed(file_.lastError().message);
        return false;
      }
      if (!std::equal(bytes.begin(), bytes.end(), expected)) {
        notAsRecorded(from, from + count);
        return false;
      }
      return true;
    };
    if (guard.frontLength > 0 && state_.offset + guard.frontLength > state_.at) {
      notAsRecorded(state_.offset, state_.at);
      return false;
    }
    return holds(state_.offset, guard.front, guard.frontLength) &&
           holds(state_.at - std::min<std::uint64_t>(guard.behindLength, state_.at),
                 guard.behind, guard.behindLength);
  }

  void notAsRecorded(std::uint64_t from, std::uint64_t to) {
    kept("bytes " + number(from) + " to " + number(to - 1) +
         " are not what the interrupted rewrite left there: the file has been changed or put "
         "back since; " + whereBytesAre(state_));
  }

  // The block in flight. With its copy, each of its bytes must be what was there or what the
  // copy puts there, any other byte was written by someone else; with its samples, each page
  // must be one or the other.
  void deletionBlock() {
    if (size_ != state_.size) return changed();
    const std::uint64_t length = state_.bytes.size();
    const std::uint64_t start = state_.at;
    const std::uint64_t before = std::min<std::uint64_t>(length, start - state_.offset);
    std::vector<std::uint8_t> bytes(before + state_.count + length);
    if (start + state_.count + length > size_) return changed();
    if (!readWhole(file_, start - before, bytes.data(), bytes.size()))
      return failed(file_.lastError().message);
    std::vector<std::uint8_t> block;
    if (state_.step == RecordStep::SampledBlock) {
      std::string why;
      const std::vector<std::uint8_t> from(bytes.begin() + static_cast<std::ptrdiff_t>(before),
                                           bytes.end());
      std::optional<std::vector<std::uint8_t>> rebuilt =
          rebuildDeletionBlock(start, state_.count, length, from, found_.copy, why);
      if (!rebuilt) return kept(why + ": " + whereBytesAre(state_));
      block = std::move(*rebuilt);
    } else {
      if (found_.copy.size() != state_.count) return changed();
      for (std::uint64_t i = 0; i < state_.count; ++i) {
        const std::uint64_t at = start + i;
        std::uint8_t was = 0;
        if (i >= length) {
          was = found_.copy[i - length];
        } else if (at < state_.offset + length) {
          was = state_.bytes[at - state_.offset];
        } else {
          was = bytes[before - length + i];  // moved already, length places back
        }
        const std::uint8_t is = bytes[before + i];
        if (is != was && is != found_.copy[i]) return changed();
      }
      block = found_.copy;
    }
    if (!writeWhole(file_, start, block.data(), block.size())) {
      return failed(file_.lastError().message);
    }
    // What was behind the block is as it was: the next block starts there.
    const std::vector<std::uint8_t> carry(
        bytes.begin() + static_cast<std::ptrdiff_t>(before + state_.count), bytes.end());
    state_.guard.extend(state_.offset, start, block.data(), block.size());
    platform::SystemError error;
    if (!resumeDeletion(file_, state_, start + state_.count, carry, record_, error)) {
      return failed(error.message);
    }
    finished();
  }

  // The forward insertion's block in flight: put whole, then carried on, or moved back when the
  // bytes that moved are not text after all (the killed run may not have checked them all).
  void forwardBlock() {
    if (size_ != state_.size) return changed();
    const std::size_t length = state_.bytes.size();
    const std::uint64_t at = state_.at;
    const std::uint32_t count = state_.count;
    if (at + count > size_ || found_.copy.size() < length || at < state_.offset) return changed();
    std::vector<std::uint8_t> bytes(count);
    if (!readWhole(file_, at, bytes.data(), bytes.size())) return failed(file_.lastError().message);
    std::vector<std::uint8_t> joined(found_.copy.begin(),
                                     found_.copy.begin() + static_cast<std::ptrdiff_t>(length));
    if (state_.step == RecordStep::SampledForwardBlock) {
      std::string why;
      const std::vector<std::uint8_t> samples(
          found_.copy.begin() + static_cast<std::ptrdiff_t>(length), found_.copy.end());
      const std::optional<std::vector<std::uint8_t>> old =
          rebuildInsertionBlock(at, count, length, bytes, samples, why);
      if (!old) return kept(why + ": " + whereBytesAre(state_));
      joined.insert(joined.end(), old->begin(), old->end());
    } else {
      if (found_.copy.size() != count + length) return changed();
      for (std::uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != found_.copy[i] && bytes[i] != found_.copy[i + length]) return changed();
      }
      joined = found_.copy;
    }
    if (!writeWhole(file_, at, joined.data(), count)) return failed(file_.lastError().message);
    const std::vector<std::uint8_t> carry(joined.begin() + count, joined.end());
    state_.guard.extend(state_.offset, at, joined.data(), count);
    const std::uint64_t written = at + count;
    std::optional<bool> text = movedAreText(written, carry);
    if (!text) return failed(file_.lastError().message);
    platform::SystemError error;
    if (*text) {
      if (!resumeForwardInsertion(file_, state_, written, carry, record_, error)) {
        return failed(error.message);
      }
      return finished();
    }
    // What is at the offset now, the first bytes to move back.
    std::vector<std::uint8_t> first(std::min<std::uint64_t>(length, written - state_.offset));
    if (!readWhole(file_, state_.offset, first.data(), first.size()))
      return failed(file_.lastError().message);
    first.insert(first.end(), carry.begin(),
                 carry.begin() + static_cast<std::ptrdiff_t>(length - first.size()));
    RecordState back = state_;
    back.until = written;
    back.guard = {};
    if (!resumeForwardRevert(file_, back, state_.offset, first, carry, record_, error)) {
      return failed(error.message);
    }
    done(Outcome::PutBack);
  }

  // Whether the bytes that moved and the carry are UTF-8 text, with those still to move;
  // nothing when a read failed.
  std::optional<bool> movedAreText(std::uint64_t written, const std::vector<std::uint8_t>& carry) {
    Utf8TextCheck check;
    const auto feed = [&](std::uint64_t from, std::uint64_t to) {
      std::vector<std::uint8_t> part;
      for (std::uint64_t at = from; at < to; at += part.size()) {
        part.resize(std::min<std::uint64_t>(to - at, 1u << 20));
        if (!readWhole(file_, at, part.data(), part.size())) return false;
        check.feed(part.data(), part.size());
      }
      return true;
    };
    const std::uint64_t length = state_.bytes.size();
    const std::uint64_t moved = state_.offset + length;  // before it, the inserted bytes
    if (!feed(std::min(written, moved), written)) return std::nullopt;
    const std::size_t inserted = moved > written ? static_cast<std::size_t>(moved - written) : 0;
    check.feed(carry.data() + inserted, carry.size() - inserted);
    if (!feed(written, size_)) return std::nullopt;
    return check.whole();
  }

  void tail() {
    const std::uint64_t length = state_.bytes.size();
    const std::uint64_t at = state_.at;
    if (found_.copy.size() != length) return changed();
    if (state_.count == 0) {
      if (size_ < at || size_ > at + length) return changed();
      std::vector<std::uint8_t> appended(size_ - at);
      if (!readWhole(file_, at, appended.data(), appended.size()))
        return failed(file_.lastError().message);
      for (std::size_t i = 0; i < appended.size(); ++i) {
        if (appended[i] != found_.copy[i]) return changed();
      }
    } else if (size_ != state_.size || size_ < at + length) {
      return changed();
    }
    if (!writeWhole(file_, at, found_.copy.data(), length)) {
      return failed(file_.lastError().message);
    }
    finished();
  }

  // A forward insertion's block being moved back: put whole, and the rest moved back.
  void revertBlock() {
    if (size_ != state_.size) return changed();
    const std::size_t length = state_.bytes.size();
    const std::uint64_t at = state_.at;
    const std::uint32_t count = state_.count;
    const std::uint64_t until = state_.until;
    if (at + count > until || until > size_ || found_.copy.size() < 2 * length) return changed();
    const std::vector<std::uint8_t> insertionCarry(
        found_.copy.begin(), found_.copy.begin() + static_cast<std::ptrdiff_t>(length));
    // The file from the block on as it would be with the insertion's carry at until.
    const std::uint64_t inFile = std::min<std::uint64_t>(until - at, count + length);
    std::vector<std::uint8_t> bytes(inFile);
    if (!readWhole(file_, at, bytes.data(), bytes.size())) return failed(file_.lastError().message);
    for (std::uint64_t j = at + inFile; j < at + count + length; ++j) {
      bytes.push_back(insertionCarry[j - until]);
    }
    std::vector<std::uint8_t> joined;  // what was at the block, then the block as it is to be
    if (state_.step == RecordStep::SampledRevertBlock) {
      joined.assign(found_.copy.begin() + static_cast<std::ptrdiff_t>(length),
                    found_.copy.begin() + static_cast<std::ptrdiff_t>(2 * length));
      const std::vector<std::uint8_t> samples(
          found_.copy.begin() + static_cast<std::ptrdiff_t>(2 * length), found_.copy.end());
      std::string why;
      const std::optional<std::vector<std::uint8_t>> block =
          rebuildDeletionBlock(at, count, length, bytes, samples, why);
      if (!block) return kept(why + ": " + whereBytesAre(state_));
      joined.insert(joined.end(), block->begin(), block->end());
    } else {
      if (found_.copy.size() != count + 2 * length) return changed();
      joined.assign(found_.copy.begin() + static_cast<std::ptrdiff_t>(length), found_.copy.end());
      for (std::uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != joined[i] && bytes[i] != joined[i + length]) return changed();
      }
    }
    if (!writeWhole(file_, at, joined.data() + length, count)) {
      return failed(file_.lastError().message);
    }
    const std::vector<std::uint8_t> carry(
        joined.begin() + count, joined.begin() + static_cast<std::ptrdiff_t>(count + length));
    state_.guard.extend(state_.offset, at, joined.data() + length, count);
    platform::SystemError error;
    if (!resumeForwardRevert(file_, state_, at + count, carry, insertionCarry, record_, error)) {
      return failed(error.message);
    }
    done(Outcome::PutBack);
  }

  void finished() { done(Outcome::Finished); }
  void done(Outcome outcome) {
    // As the rewrite would have: a file put back is as it was, time and all; one finished keeps
    // its time when the rewrite was to keep it.
    if (state_.timeKnown && (outcome == Outcome::PutBack || state_.keepTime)) {
      file_.setModificationTime(state_.modified);
    }
    if (record_.durable() && !file_.flush()) return failed(file_.lastError().message);
    record_.remove();
    report_.outcome = outcome;
  }
  void changed() {
    kept("it has changed since (size " + number(size_) + ", the record expects " +
         number(state_.size) + "): " + whereBytesAre(state_));
  }
  void kept(std::string why) {
    report_.outcome = Outcome::Kept;
    report_.detail = std::move(why);
  }
  void failed(const std::string& why) {
    report_.outcome = Outcome::Failed;
    report_.detail = "the repair failed (" + why + "): " + whereBytesAre(state_);
  }

  platform::FileSystemObject& fileSystem_;
  const FoundRecord found_;
  RecordState state_;
  platform::File& file_;
  RewriteRecord& record_;
  RepairReport& report_;
  std::uint64_t size_ = 0;
};

// Whether the file under `path` is one of the paths asked for, or inside one of them: compared
// as the files and folders they lead to, through links, not as strings.
bool asked(platform::FileSystemObject& fileSystem, const platform::PathString& path,
           const std::vector<platform::PathString>& only) {
  if (only.empty()) return true;
  const platform::PathString file = fileSystem.ResolvedPath(path);
  for (const platform::PathString& given : only) {
    const platform::PathString prefix = fileSystem.ResolvedPath(given);
    if (file == prefix) return true;
    if (file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0 &&
        (platform::isPathSeparator(file[prefix.size()]) ||
         platform::isPathSeparator(prefix.back()))) {
      return true;
    }
  }
  return false;
}

// The names in the state folder that end in the suffix.
std::vector<platform::PathString> recordNames(platform::FileSystemObject& fileSystem,
                                              const platform::PathString& folder,
                                              const std::string& suffix) {
  platform::PathString mask = BOMCUT_PATH("*");
  for (const char c : suffix) mask.push_back(static_cast<platform::PathString::value_type>(c));
  std::vector<platform::PathString> names;
  platform::SystemError error;
  if (auto listing = fileSystem.FindFirst(platform::joinPath(folder, mask), error)) {
    do {
      names.push_back(listing->name());
    } while (listing->FindNext());
  }
  return names;
}

}  // namespace

std::optional<platform::PathString> unresolvedRecordOf(platform::FileSystemObject& fileSystem,
                                                       const platform::FileIdentity& identity) {
  const std::optional<platform::PathString> folder = fileSystem.StateFolder();
  if (!folder) return std::nullopt;
  // Listed for every rewrite: a watch on the folder's names would be told of a record made by
  // a run killed a moment ago only when the system gets round to it, which may be after this
  // rewrite has begun.
  platform::SystemError error;
  for (const platform::PathString& name : recordNames(fileSystem, *folder, kRecordSuffix)) {
    const platform::PathString recordPath = platform::joinPath(*folder, name);
    if (madeByThisProcess(name) && !leftByThisProcess(recordPath)) continue;
    // Held, it is a running rewrite's, and not of this file, which this run holds.
    const std::unique_ptr<platform::File> held = fileSystem.OpenHeld(recordPath, false, error);
    if (!held) continue;
    const ReadRecord read = readRecord(*held);
    if (read.kind == ReadRecord::Kind::Step && read.found->state.identity == identity) {
      return recordPath;
    }
  }
  return std::nullopt;
}

std::vector<RepairReport> repairInterrupted(platform::FileSystemObject& fileSystem,
                                            const std::vector<platform::PathString>& only) {
  std::vector<RepairReport> reports;
  const std::optional<platform::PathString> folder = fileSystem.StateFolder();
  if (!folder || !fileSystem.FolderExists(*folder)) return reports;
  const std::vector<platform::PathString> names = recordNames(fileSystem, *folder, kRecordSuffix);
  // A kill between a record's making and its lock leaves it under its first name, empty: no
  // step was written, and nothing to its file. One that its maker holds is passed over, and a
  // maker that finds its own gone makes it again.
  const std::vector<platform::PathString> unnamed =
      recordNames(fileSystem, *folder, std::string(kRecordSuffix) + ".new");
  platform::SystemError error;
  for (const platform::PathString& name : unnamed) {
    const platform::PathString path = platform::joinPath(*folder, name);
    if (std::unique_ptr<platform::File> held = fileSystem.OpenHeld(path, false, error)) {
      removeRecordFile(fileSystem, std::move(held), path, error);
    }
  }
  for (const platform::PathString& name : names) {
    const platform::PathString recordPath = platform::joinPath(*folder, name);
    // A record held open belongs to a rewrite under way in another process.
    std::unique_ptr<platform::File> held = fileSystem.OpenHeld(recordPath, false, error);
    if (!held) continue;
    ReadRecord read = readRecord(*held);
    if (read.kind == ReadRecord::Kind::Nothing) {
      // Cut before its first step was written: nothing was written to its file either.
      removeRecordFile(fileSystem, std::move(held), recordPath, error);
      continue;
    }
    if (read.kind == ReadRecord::Kind::Damaged) {
      // Which file it is of, and where its bytes are, cannot be trusted: it stays for a person
      // to look at, and is reported whatever paths were asked for, since it may be of one.
      RepairReport& report = reports.emplace_back();
      report.path = recordPath;
      report.record = recordPath;
      report.outcome = Outcome::Kept;
      report.detail = "its record cannot be read whole (" + read.why + "), and is kept";
      continue;
    }
    std::optional<FoundRecord>& found = read.found;
    if (!asked(fileSystem, found->openPath, only)) continue;
    RepairReport& report = reports.emplace_back();
    report.path = found->shownPath;
    report.record = recordPath;
    RewriteRecord record(fileSystem, recordPath, std::move(held), found->sequence, found->copyBase,
                         found->state.durable);
    record.setBlockSize(found->state.blockSize);
    // The steps the repair records keep what the rewrite's did, for a repair that is itself cut.
    if (found->state.timeKnown) {
      record.setModificationTime(found->state.modified, found->state.keepTime);
    }
    record.setPathLengths(found->shownLength, found->openLength);
    const std::unique_ptr<platform::File> file =
        fileSystem.OpenExclusive(found->openPath, platform::LinkPolicy::Follow, error);
    if (!file) {
      report.outcome = Outcome::Kept;
      report.detail = "it cannot be opened: " + error.message;
      continue;
    }
    Repair(fileSystem, std::move(*found), *file, record, report).run();
  }
  return reports;
}

}  // namespace engine
