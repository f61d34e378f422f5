#include "engine/rewrite_record.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>
#include <set>

#include "engine/range_deletion.h"
#include "engine/whole_io.h"

namespace engine {
namespace {

// Two slots of one sector each, written in turn: a step is recorded in the slot the newest
// whole step is not in, so a write of the record cut part way leaves that step as it was.
// Odd steps go to the first slot, the first step among them, so that a first slot whose header
// is zeros beside a whole second one is a record being emptied (front first) when its rewrite
// was over, never a step to carry out again.
// A small copy (a block's samples) lies right in front of the slot's header, which ends the
// slot, and is summed with it: one write records the step, in rising order, the header's page
// last. A write of it cut short by a kill leaves the header as it was, whose own copy then
// does not match its sum, so the other slot's step stands; a whole header beside a copy that
// does not match was damaged (or, under durable, torn by a power cut before the step began).
constexpr std::uint64_t kSlotSize = 512;
constexpr std::uint64_t kSlotSpacing = 16384;
constexpr std::uint64_t kMostInline = kSlotSpacing - kSlotSize;
constexpr std::uint64_t kPathsAt = 2 * kSlotSpacing;
constexpr std::uint64_t kPage = 4096;
constexpr std::size_t kSummed = kSlotSize - 8;
// The header alone is summed too: a header whose own sum holds and whose copy's does not is a
// step whose write was cut (the header is one sector, which storage writes whole), and the step
// before it stands; a header that is neither empty nor whole was damaged, and is never trusted.
constexpr std::size_t kHeaderSummed = kSlotSize - 16;
constexpr std::size_t kGuardAt = 144;
constexpr char kMagic[8] = {'B', 'O', 'M', 'C', 'U', 'T', 'R', '3'};
constexpr char kOldMagic[8] = {'B', 'O', 'M', 'C', 'U', 'T', 'R', '2'};
// Where a slot's header is: at its end.
constexpr std::uint64_t headerAt(std::uint64_t slot) { return slot * kSlotSpacing + kMostInline; }

using Slot = std::array<std::uint8_t, kSlotSize>;

void put64(Slot& slot, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) slot[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put32(Slot& slot, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) slot[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t get64(const Slot& slot, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | slot[at + i];
  return value;
}
std::uint32_t get32(const Slot& slot, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | slot[at + i];
  return value;
}

// Eight bytes a step: a step's samples are summed at every block, byte by byte they cost more
// than the rest of its record.
std::uint64_t checksum(const Slot& slot, const std::uint8_t* inlined = nullptr,
                       std::size_t inlinedLength = 0) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&](std::uint64_t word) {
    hash = (hash ^ word) * 0x100000001b3ull;
    hash ^= hash >> 29;
  };
  const auto sum = [&](const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t word = 0;
      for (int k = 7; k >= 0; --k) word = (word << 8) | bytes[i + k];
      mix(word);
    }
    for (; i < count; ++i) mix(bytes[i] | 0x100ull);
  };
  sum(slot.data(), kSummed);
  sum(inlined, inlinedLength);
  mix(inlinedLength);
  return hash;
}

std::uint64_t headerChecksum(const Slot& slot) {
  std::uint64_t hash = 0x84222325cbf29ce4ull;
  for (std::size_t i = 0; i < kHeaderSummed; ++i) {
    hash = (hash ^ slot[i]) * 0x100000001b3ull;
  }
  return hash;
}

std::vector<std::uint8_t> pathBytes(const platform::PathString& path) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(path.data());
  return {begin, begin + path.size() * sizeof(platform::PathString::value_type)};
}

platform::PathString pathFrom(const std::uint8_t* bytes, std::size_t length) {
  platform::PathString path(length / sizeof(platform::PathString::value_type), 0);
  std::memcpy(path.data(), bytes, path.size() * sizeof(platform::PathString::value_type));
  return path;
}

template <typename Number>
platform::PathString hex(Number value) {
  static const char digits[] = "0123456789abcdef";
  platform::PathString text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) {
    text[i] = static_cast<platform::PathString::value_type>(digits[value & 15]);
  }
  return text;
}

std::uint64_t slotOf(std::uint64_t sequence) { return (sequence + 1) % 2; }

// Where the copy of a step goes: an odd step's first, so that the first step's copy is written
// with the paths in front of it. The even step's copy lies a block and a page further on (the
// most a step's copy holds), or 4 MiB on, where records whose blocks were no larger kept it.
std::uint64_t copyAt(std::uint64_t copyBase, std::uint64_t sequence, std::uint32_t blockSize) {
  constexpr std::uint64_t kOldSpacing = 4194304;
  const std::uint64_t spacing = blockSize > kOldSpacing ? blockSize + kPage : kOldSpacing;
  return copyBase + (sequence % 2 == 1 ? 0 : spacing);
}

platform::SystemError recordError(const platform::File& file, const char* what) {
  platform::SystemError error = file.lastError();
  error.message = std::string(what) + (error.message.empty() ? "" : ": " + error.message);
  return error;
}

}  // namespace

namespace {

// A record file kept open, emptied, between rewrites: making and removing a file for each rewrite
// of a small file would cost more than the rewrite (on Windows, several times more). Each is held
// as long as it is kept, so no other run takes it for a killed rewrite's; one that a kill leaves
// behind is found empty, or with the step of the rewrite that was under way, by the next run.
struct KeptRecord {
  platform::FileSystemObject* fileSystem = nullptr;
  platform::PathString path;
  std::unique_ptr<platform::File> held;
};

// The kept records of the process, one for each rewrite that ran at the same time as others (a
// worker thread's), taken by the next rewrite of any thread. Never destroyed, and no object of a
// thread: MinGW's runtime runs a thread's thread-local destructors after it has freed their
// storage, and the main thread's after the program's statics. They are removed when the program
// ends, by the closer below, and a record given back after that is removed at once.
class RecordPool {
 public:
  static RecordPool& instance() {
    static RecordPool* const pool = new RecordPool;
    return *pool;
  }
  std::optional<KeptRecord> take(platform::FileSystemObject& fileSystem) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->fileSystem != &fileSystem) continue;
      KeptRecord record = std::move(*it);
      kept_.erase(std::next(it).base());
      return record;
    }
    return std::nullopt;
  }
  // False once the program is ending: the caller removes the record itself.
  bool give(KeptRecord& record) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    kept_.push_back(std::move(record));
    return true;
  }
  void close() {
    std::vector<KeptRecord> left;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      left.swap(kept_);
    }
    for (KeptRecord& record : left) {
      platform::SystemError ignored;
      removeRecordFile(*record.fileSystem, std::move(record.held), record.path, ignored);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<KeptRecord> kept_;
  bool closed_ = false;
};

struct RecordPoolCloser {
  ~RecordPoolCloser() { RecordPool::instance().close(); }
} recordPoolCloser;

std::uint64_t processPart() {
  static const std::uint64_t process = [] {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
  }();
  return process;
}

std::mutex leftMutex;
std::set<platform::PathString>& leftRecords() {
  static std::set<platform::PathString> left;
  return left;
}

// A name no other record has: the process's own random part and a count.
platform::PathString newRecordName() {
  static std::atomic<std::uint64_t> count{0};
  platform::PathString name = hex(processPart()) + platform::PathString(1, '-') + hex(++count);
  for (const char* c = kRecordSuffix; *c != 0; ++c) name.push_back(*c);
  return name;
}

}  // namespace

std::unique_ptr<RewriteRecord> RewriteRecord::create(platform::FileSystemObject& fileSystem,
                                                     const platform::PathString& shownPath,
                                                     const platform::PathString& openPath,
                                                     bool durable, platform::SystemError& error) {
  platform::PathString path;
  std::unique_ptr<platform::File> held;
  // Only the platform's own file system outlives every thread; a record of another (a test's)
  // is made and removed with its rewrite.
  const bool keep = &fileSystem == &platform::nativeFileSystem();
  std::optional<KeptRecord> kept;
  if (keep) kept = RecordPool::instance().take(fileSystem);
  if (kept) {
    path = std::move(kept->path);
    held = std::move(kept->held);
  } else {
    const std::optional<platform::PathString> folder = fileSystem.StateFolder();
    if (!folder) {
      error.code = -1;
      error.message = "no folder for the record of the rewrite (set HOME or XDG_STATE_HOME)";
      return nullptr;
    }
    path = platform::joinPath(*folder, newRecordName());
    held = fileSystem.OpenHeld(path, true, error);
    if (!held) {
      error.message = "the record of the rewrite cannot be made: " + error.message;
      return nullptr;
    }
    // Its name, which a later run finds it by, is on the storage before anything it covers is
    // written. A durable rewrite whose record's name might not outlive a power cut does not
    // begin: the cut would leave a half-rewritten file that no run knows of.
    platform::SystemError flushError;
    if (!fileSystem.FlushFolderOf(path, flushError) && durable) {
      platform::SystemError ignored;
      fileSystem.RemoveHeld(std::move(held), path, ignored);
      error = flushError;
      error.message = "the record of the rewrite cannot be flushed to the storage: " +
                      flushError.message;
      return nullptr;
    }
  }
  // Both slots are empty (a record file is made empty, and emptied before it is kept): the paths
  // go with the first step, in the same write as its copy.
  std::vector<std::uint8_t> paths = pathBytes(shownPath);
  const std::vector<std::uint8_t> open = pathBytes(openPath);
  const auto shownLength = static_cast<std::uint32_t>(paths.size());
  paths.insert(paths.end(), open.begin(), open.end());
  const std::uint64_t copyBase = (kPathsAt + paths.size() + kPage - 1) / kPage * kPage;
  auto record =
      std::make_unique<RewriteRecord>(fileSystem, path, std::move(held), 0, copyBase, durable);
  record->shownLength_ = shownLength;
  record->openLength_ = static_cast<std::uint32_t>(open.size());
  record->unwrittenPaths_ = std::move(paths);
  record->reusable_ = keep;
  return record;
}

RewriteRecord::RewriteRecord(platform::FileSystemObject& fileSystem,
                             platform::PathString recordPath, std::unique_ptr<platform::File> held,
                             std::uint64_t sequence, std::uint64_t copyBase, bool durable)
    : fileSystem_(fileSystem),
      recordPath_(std::move(recordPath)),
      held_(std::move(held)),
      sequence_(sequence),
      copyBase_(copyBase),
      durable_(durable) {}

RewriteRecord::~RewriteRecord() {
  if (removed_ || !held_) return;
  const std::lock_guard<std::mutex> lock(leftMutex);
  leftRecords().insert(recordPath_);
}

bool madeByThisProcess(const platform::PathString& name) {
  const platform::PathString prefix = hex(processPart()) + platform::PathString(1, '-');
  return name.compare(0, prefix.size(), prefix) == 0;
}

bool leftByThisProcess(const platform::PathString& recordPath) {
  const std::lock_guard<std::mutex> lock(leftMutex);
  return leftRecords().count(recordPath) != 0;
}

std::uint32_t RewriteRecord::blockSize() const {
  if (blockSize_ >= kPage && blockSize_ <= std::uint32_t(kRecordedBlockSize) &&
      blockSize_ % kPage == 0) {
    return blockSize_;
  }
  // Flushed, each block waits for the disk: larger blocks wait fewer times. Unflushed, a block
  // that stays in the processor's cache between its read and its write copies faster, and the
  // record's cost per block is still small at this size.
  return durable_ ? kRecordedBlockSize : kSampledBlockSize;
}

void FinalGuard::extend(std::uint64_t start, std::uint64_t from, const std::uint8_t* bytes,
                        std::size_t count) {
  if (count == 0) return;
  if (from == start + frontLength && frontLength < kGuardLength) {
    const std::size_t taken = std::min<std::size_t>(count, kGuardLength - frontLength);
    std::copy_n(bytes, taken, front + frontLength);
    frontLength = static_cast<std::uint8_t>(frontLength + taken);
  }
  std::uint8_t joined[2 * kGuardLength];
  std::size_t length = 0;
  const std::size_t kept = count >= kGuardLength ? 0 : std::min<std::size_t>(behindLength,
                                                                             kGuardLength - count);
  std::copy_n(behind + behindLength - kept, kept, joined);
  length = kept;
  const std::size_t taken = std::min<std::size_t>(count, kGuardLength);
  std::copy_n(bytes + count - taken, taken, joined + length);
  length += taken;
  std::copy_n(joined, length, behind);
  behindLength = static_cast<std::uint8_t>(length);
}

void RewriteRecord::setPathLengths(std::uint32_t shown, std::uint32_t open) {
  shownLength_ = shown;
  openLength_ = open;
}

bool RewriteRecord::note(const RecordState& state, const std::uint8_t* copy, platform::File& data,
                         platform::SystemError& error) {
  return note(state, copy, data, true, error);
}

bool RewriteRecord::note(const RecordState& state, const std::uint8_t* copy, platform::File& data,
                         bool dataWritten, platform::SystemError& error) {
  // Under durable the storage takes the file's last block while this step's copy is written:
  // the copy goes where the step before the last one kept its own, which nothing needs once the
  // last step's header is on the storage, as it is.
  if (durable_ && dataWritten) data.startFlush();
  const std::uint64_t sequence = sequence_ + 1;
  const std::uint64_t slot = slotOf(sequence);
  const bool inlined = state.copyLength <= kMostInline;
  const std::uint32_t count = inlined ? 0 : state.copyLength;
  bool wrote = true;
  const bool wrotePaths = !unwrittenPaths_.empty();
  if (wrotePaths) {
    // The first step's copy lies right behind the paths.
    std::vector<std::uint8_t> head = std::move(unwrittenPaths_);
    unwrittenPaths_.clear();
    if (count > 0) {
      head.resize(copyBase_ - kPathsAt, 0);
      head.insert(head.end(), copy, copy + count);
    }
    wrote = writeWhole(*held_, kPathsAt, head.data(), head.size());
  } else if (count > 0) {
    wrote = writeWhole(*held_, copyAt(copyBase_, sequence, blockSize()), copy, count);
  }
  if (!wrote) {
    error = recordError(*held_, "the record of the rewrite cannot be written");
    return false;
  }
  // The data written so far is on the storage before the record says the rewrite went on; so
  // is the copy, before the header that points to it (a copy that goes with the header, in one
  // write, is summed with it instead).
  const bool copyWritten = count > 0 || wrotePaths;
  if (durable_ && copyWritten) held_->startFlush();
  if (durable_ && dataWritten && !data.flush()) {
    error = recordError(data, "the file cannot be flushed");
    return false;
  }
  if (durable_ && copyWritten && !held_->flush()) {
    error = recordError(*held_, "the record of the rewrite cannot be written");
    return false;
  }
  Slot header{};
  std::memcpy(header.data(), kMagic, sizeof kMagic);
  put64(header, 8, sequence);
  header[16] = static_cast<std::uint8_t>(state.operation);
  header[17] = static_cast<std::uint8_t>(state.step);
  header[18] = static_cast<std::uint8_t>(std::min(state.bytes.size(), kMostRecordedBytes));
  std::copy_n(state.bytes.begin(), header[18], header.begin() + 24);
  put64(header, 40, state.offset);
  put64(header, 48, state.identity.volume);
  put64(header, 56, state.identity.index);
  put64(header, 64, state.originalSize);
  put64(header, 72, state.size);
  put64(header, 80, static_cast<std::uint64_t>(state.changed.whole));
  put64(header, 88, static_cast<std::uint64_t>(state.changed.fraction));
  put64(header, 96, state.at);
  put32(header, 104, state.count);
  put32(header, 128, state.copyLength);
  put32(header, 108, shownLength_);
  put32(header, 112, openLength_);
  put64(header, 120, copyBase_);
  header[132] = inlined ? 1 : 0;
  put64(header, 136, state.until);
  header[kGuardAt] = std::min<std::uint8_t>(state.guard.frontLength, kGuardLength);
  header[kGuardAt + 1] = std::min<std::uint8_t>(state.guard.behindLength, kGuardLength);
  std::copy_n(state.guard.front, kGuardLength, header.begin() + kGuardAt + 2);
  std::copy_n(state.guard.behind, kGuardLength, header.begin() + kGuardAt + 2 + kGuardLength);
  header[kGuardAt + 2 + 2 * kGuardLength] = durable_ ? 1 : 0;
  put32(header, 184, blockSize());
  header[188] = (timeKnown_ ? 1 : 0) | (keepTime_ ? 2 : 0);
  put64(header, 192, static_cast<std::uint64_t>(modified_.whole));
  put64(header, 200, static_cast<std::uint64_t>(modified_.fraction));
  put64(header, kHeaderSummed, headerChecksum(header));
  const std::uint32_t inlinedLength = inlined ? state.copyLength : 0;
  put64(header, kSummed, checksum(header, copy, inlinedLength));
  std::vector<std::uint8_t> page;
  page.reserve(inlinedLength + header.size());
  if (inlinedLength > 0) page.insert(page.end(), copy, copy + inlinedLength);
  page.insert(page.end(), header.begin(), header.end());
  if (!writeWhole(*held_, headerAt(slot) - inlinedLength, page.data(), page.size()) ||
      (durable_ && !held_->flush())) {
    error = recordError(*held_, "the record of the rewrite cannot be written");
    return false;
  }
  sequence_ = sequence;
  return true;
}

bool RewriteRecord::noteOver(platform::File& data, platform::SystemError& error) {
  if (!durable_) return true;
  RecordState over;
  over.step = RecordStep::Over;
  // In the first slot, which the emptying reaches first: what a power cut keeps of the two
  // then says the rewrite is over, or nothing.
  // The file's bytes are flushed once, before the first: nothing is written to them between.
  for (int i = sequence_ % 2 == 0 ? 1 : 0; i < 2; ++i) {
    if (!note(over, nullptr, data, i == (sequence_ % 2 == 0 ? 1 : 0), error)) return false;
  }
  return true;
}

void RewriteRecord::remove() {
  if (removed_) return;
  removed_ = true;
  // Emptied, the record holds no step; kept open, the next rewrite writes to it again.
  if (reusable_) {
    const std::vector<std::uint8_t> empty(2 * kSlotSpacing, 0);
    if (writeWhole(*held_, 0, empty.data(), empty.size()) && (!durable_ || held_->flush())) {
      KeptRecord kept{&fileSystem_, recordPath_, std::move(held_)};
      if (RecordPool::instance().give(kept)) return;
      held_ = std::move(kept.held);
    }
  }
  platform::SystemError ignored;
  removeRecordFile(fileSystem_, std::move(held_), recordPath_, ignored);
}

bool removeRecordFile(platform::FileSystemObject& fileSystem, std::unique_ptr<platform::File> held,
                      const platform::PathString& path, platform::SystemError& error) {
  if (!fileSystem.RemoveHeld(std::move(held), path, error)) return false;
  platform::SystemError ignored;
  fileSystem.FlushFolderOf(path, ignored);
  return true;
}

ReadRecord readRecord(platform::File& record) {
  ReadRecord result;
  const auto damaged = [&](std::string why) {
    result.kind = ReadRecord::Kind::Damaged;
    result.why = std::move(why);
    result.found.reset();
    return result;
  };
  std::uint64_t recordSize = 0;
  if (!record.size(recordSize)) return damaged("its size cannot be read");
  // Made, and cut before anything was written to it.
  if (recordSize == 0) return result;
  std::optional<FoundRecord> newest;
  Slot newestHeader{};
  bool firstEmptied = false;
  std::uint64_t newestUnsummed = 0;  // the newest step whose copy does not match, unflushed
  for (std::uint64_t slot = 0; slot < 2; ++slot) {
    Slot header{};
    if (recordSize < headerAt(slot) + kSlotSize) {
      // A record is written at its paths, behind both slots, before any step: shorter, it was
      // cut short by someone.
      return damaged("it is cut short, at " + std::to_string(recordSize) + " bytes");
    }
    if (!readWhole(record, headerAt(slot), header.data(), header.size())) {
      return damaged("it cannot be read");
    }
    const bool empty =
        std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; });
    if (slot == 0) firstEmptied = empty;
    if (empty) {
      // Written by an earlier version, whose headers began the slots: not read as this one.
      char old[sizeof kOldMagic] = {};
      if (readWhole(record, slot * kSlotSpacing, reinterpret_cast<std::uint8_t*>(old),
                    sizeof old) &&
          std::memcmp(old, kOldMagic, sizeof old) == 0) {
        return damaged("it was written by an earlier version, which this one does not read");
      }
      continue;
    }
    if (std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 ||
        get64(header, kHeaderSummed) != headerChecksum(header)) {
      return damaged("its step " + std::to_string(slot + 1) + " is damaged");
    }
    std::vector<std::uint8_t> inlined;
    if (header[132] == 1) {
      inlined.resize(std::min<std::uint64_t>(get32(header, 128), kMostInline));
      if (!inlined.empty() &&
          !readWhole(record, headerAt(slot) - inlined.size(), inlined.data(), inlined.size())) {
        return damaged("the copy of its step " + std::to_string(slot + 1) + " cannot be read");
      }
    }
    // The header whole and its copy not: the older step's slot, whose copy a newer step's
    // write cut by a kill reached and whose header it did not; or, under durable, a newer
    // step's write torn by a power cut before anything of that step reached the file. Either
    // way the other slot's step stands; a newest step in neither case was damaged.
    if (get64(header, kSummed) != checksum(header, inlined.data(), inlined.size())) {
      if (header[kGuardAt + 2 + 2 * kGuardLength] != 1) {
        newestUnsummed = std::max(newestUnsummed, get64(header, 8));
      }
      continue;
    }
    const std::uint64_t sequence = get64(header, 8);
    if (slotOf(sequence) != slot) {
      return damaged("its step " + std::to_string(slot + 1) + " is in the wrong place");
    }
    if (newest && newest->sequence >= sequence) continue;
    FoundRecord found;
    found.sequence = sequence;
    found.copy = std::move(inlined);
    newest = std::move(found);
    newestHeader = header;
  }
  if (newestUnsummed > 0 && (!newest || newestUnsummed > newest->sequence)) {
    return damaged("the copy of its newest step is damaged");
  }
  // Emptied part way, or over: nothing is left to do to its file.
  if (!newest || (firstEmptied && newest->sequence % 2 == 0)) return result;
  if (static_cast<RecordStep>(newestHeader[17]) == RecordStep::Over) return result;
  const Slot& header = newestHeader;
  RecordState& state = newest->state;
  state.operation = static_cast<RecordOperation>(header[16]);
  state.step = static_cast<RecordStep>(header[17]);
  if (header[18] > kMostRecordedBytes || header[kGuardAt] > kGuardLength ||
      header[kGuardAt + 1] > kGuardLength) {
    return damaged("its step holds lengths no rewrite writes");
  }
  state.bytes.assign(header.begin() + 24, header.begin() + 24 + header[18]);
  state.offset = get64(header, 40);
  state.identity = {get64(header, 48), get64(header, 56)};
  state.originalSize = get64(header, 64);
  state.size = get64(header, 72);
  state.changed = {static_cast<std::int64_t>(get64(header, 80)),
                   static_cast<std::int64_t>(get64(header, 88))};
  state.at = get64(header, 96);
  state.until = get64(header, 136);
  state.count = get32(header, 104);
  state.guard.frontLength = header[kGuardAt];
  state.guard.behindLength = header[kGuardAt + 1];
  std::copy_n(header.begin() + kGuardAt + 2, kGuardLength, state.guard.front);
  std::copy_n(header.begin() + kGuardAt + 2 + kGuardLength, kGuardLength, state.guard.behind);
  state.durable = header[kGuardAt + 2 + 2 * kGuardLength] == 1;
  state.blockSize = get32(header, 184);
  state.timeKnown = (header[188] & 1) != 0;
  state.keepTime = (header[188] & 2) != 0;
  state.modified = {static_cast<std::int64_t>(get64(header, 192)),
                    static_cast<std::int64_t>(get64(header, 200))};
  state.copyLength = get32(header, 128);
  if (state.count > std::uint32_t(kRecordedBlockSize) ||
      state.copyLength > std::uint32_t(kRecordedBlockSize) + 2 * kMostRecordedBytes +
                             std::uint32_t(kRecordedBlockSize) / 64 ||
      state.at < state.offset) {
    return damaged("its step holds places no rewrite writes");
  }
  const std::uint32_t shownLength = get32(header, 108);
  const std::uint32_t openLength = get32(header, 112);
  newest->copyBase = get64(header, 120);
  if (std::uint64_t(shownLength) + openLength > 65536 * sizeof(platform::PathString::value_type) ||
      newest->copyBase < kPathsAt + shownLength + openLength) {
    return damaged("its step holds paths no rewrite writes");
  }
  std::vector<std::uint8_t> paths(std::size_t(shownLength) + openLength);
  if (!paths.empty() && !readWhole(record, kPathsAt, paths.data(), paths.size())) {
    return damaged("its paths cannot be read");
  }
  newest->shownLength = shownLength;
  newest->openLength = openLength;
  newest->shownPath = pathFrom(paths.data(), shownLength);
  newest->openPath = pathFrom(paths.data() + shownLength, openLength);
  if (header[132] != 1) {
    newest->copy.resize(state.copyLength);
    const std::uint64_t at = copyAt(newest->copyBase, newest->sequence, state.blockSize);
    if (state.copyLength > 0 && !readWhole(record, at, newest->copy.data(), state.copyLength)) {
      return damaged("the copy of its step cannot be read");
    }
  }
  result.kind = ReadRecord::Kind::Step;
  result.found = std::move(newest);
  return result;
}

}  // namespace engine
