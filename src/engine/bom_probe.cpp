#include "engine/bom_probe.h"

#include <cstdlib>

#include "engine/forward_insertion.h"
#include "engine/range_deletion.h"
#include "engine/repair.h"
#include "engine/rewrite_record.h"
#include "engine/utf8_text.h"
#include "engine/whole_io.h"
#include "platform/file_system.h"

namespace engine {
namespace {

// The first four bytes: three for the mark, four to tell UTF-32 from UTF-16.
bool readHead(platform::File& file, BomBytes& bytes, const char*& wideMark) {
  std::uint8_t buffer[4] = {0, 0, 0, 0};
  std::size_t transferred = 0;
  if (!readUpTo(file, 0, buffer, sizeof buffer, transferred)) return false;
  bytes = BomBytes{buffer[0], buffer[1], buffer[2]};
  wideMark = wideMarkOf(buffer, transferred);
  return true;
}

StripResult stripFailure(const platform::SystemError& error) {
  StripResult result;
  result.error = error;
  return result;
}

// Why nothing may be written to the file opened for a rewrite: it is not the file the probe saw,
// or that file has changed since. Nothing when it is what was found, or nothing was expected.
std::optional<platform::SystemError> notAsFound(platform::File& file, const StripOptions& options) {
  if (!options.expected) return std::nullopt;
  platform::FileState now;
  if (!file.state(now)) return file.lastError();
  if (now == *options.expected) return std::nullopt;
  platform::SystemError changed;
  changed.code = -1;
  changed.message = kChangedSinceFound;
  return changed;
}

// With keepModificationTime, the time to give back, read and set once to what it is before
// anything is written: a time that cannot be had or set (another owner's file) leaves the file
// as it is.
std::optional<platform::SystemError> holdModificationTime(platform::File& file,
                                                          const StripOptions& options,
                                                          platform::FileTime& modified) {
  if (!options.keepModificationTime) return std::nullopt;
  if (file.getModificationTime(modified) && file.setModificationTime(modified)) {
    return std::nullopt;
  }
  platform::SystemError error = file.lastError();
  error.message = "the modification time cannot be kept: " + error.message;
  return error;
}

// The block size a test of whole programs asks for, so that a rewrite of a small file passes
// every step a large one does; 0 (the default) unless BOMCUT_TEST_BLOCK_SIZE names a multiple
// of a page up to the largest block.
std::uint32_t testBlockSize() {
  static const std::uint32_t size = [] {
    const char* text = std::getenv("BOMCUT_TEST_BLOCK_SIZE");
    if (text == nullptr) return 0u;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != 0 || value < 4096 || value % 4096 != 0 ||
        value > static_cast<unsigned long>(kRecordedBlockSize)) {
      return 0u;
    }
    return static_cast<std::uint32_t>(value);
  }();
  return size;
}

// With keepRecord, the record of the rewrite about to begin, under the file's full path, which
// a later run in any folder can open again.
std::unique_ptr<RewriteRecord> recordFor(platform::FileSystemObject& fileSystem,
                                         platform::File& file,
                                         const platform::FileLocation& where,
                                         const StripOptions& options,
                                         std::optional<platform::SystemError>& failed) {
  if (!options.keepRecord) return nullptr;
  // Another run's rewrite of this file that was killed after this run's repair looked, or one
  // whose repair was kept: what the file holds is half of that rewrite, and a rewrite on top of
  // it would leave neither.
  platform::FileState now;
  if (file.state(now)) {
    if (unresolvedRecordOf(fileSystem, now.identity)) {
      platform::SystemError error;
      error.code = -1;
      error.message =
          "an interrupted rewrite of it is recorded and not finished: it is left as it is, and "
          "bomcut-cli --repair finishes it or says why it cannot";
      failed = error;
      return nullptr;
    }
  }
  const platform::PathString path = fileSystem.FullPath(where.path);
  platform::SystemError error;
  std::unique_ptr<RewriteRecord> record =
      RewriteRecord::create(fileSystem, path, path, options.durable, error);
  if (!record) {
    failed = error;
    return record;
  }
  record->setBlockSize(options.blockSize != 0 ? options.blockSize : testBlockSize());
  // A repair gives a file it puts back its time, and one it finishes too under -k.
  platform::FileTime modified;
  if (file.getModificationTime(modified)) {
    record->setModificationTime(modified, options.keepModificationTime);
  }
  return record;
}

}  // namespace

bool isBOM(const BomBytes& bytes) {
  return bytes.first == 0xEF && bytes.second == 0xBB && bytes.third == 0xBF;
}

bool readFirstBytes(platform::File& file, BomBytes& bytes) {
  std::uint8_t buffer[3] = {0, 0, 0};
  std::size_t transferred = 0;
  if (!readUpTo(file, 0, buffer, sizeof buffer, transferred)) return false;
  bytes = BomBytes{buffer[0], buffer[1], buffer[2]};
  return true;
}

bool hasFileBOM(platform::FileSystemObject& fileSystem, const platform::FileLocation& file) {
  platform::SystemError error;
  const std::unique_ptr<platform::File> opened =
      fileSystem.OpenFileForProbeAt(file, platform::LinkPolicy::Follow, error);
  BomBytes bytes;
  return opened && readFirstBytes(*opened, bytes) && isBOM(bytes);
}

FileProbe probeFile(platform::FileSystemObject& fileSystem, const platform::FileLocation& where,
                    platform::LinkPolicy links, bool forRewrite) {
  FileProbe probe;
  platform::SystemError error;
  const std::unique_ptr<platform::File> file = fileSystem.OpenForReadingAt(where, links, error);
  if (!file) {
    probe.error = error;
  } else if (forRewrite ? !file->state(probe.state) : !file->identity(probe.state.identity)) {
    probe.error = file->lastError();
  } else if (!readHead(*file, probe.bytes, probe.wideMark)) {
    probe.error = file->lastError();
  } else {
    probe.identity = probe.state.identity;
  }
  return probe;
}

FileProbe probeFoundFile(platform::FileSystemObject& fileSystem,
                         const platform::FileLocation& where) {
  FileProbe probe;
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      fileSystem.OpenFileForProbeAt(where, platform::LinkPolicy::Refuse, error);
  if (!file) {
    probe.error = error;
  } else if (!readFirstBytes(*file, probe.bytes)) {
    probe.error = file->lastError();
  } else if (isBOM(probe.bytes)) {
    if (file->state(probe.state)) {
      probe.identity = probe.state.identity;
    } else {
      probe.error = file->lastError();
    }
  }
  return probe;
}

StripResult stripFileBOM(platform::FileSystemObject& fileSystem,
                         const platform::FileLocation& where, const StripOptions& options) {
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      fileSystem.OpenExclusiveAt(where, options.links, error);
  if (!file) return stripFailure(error);
  if (const auto changed = notAsFound(*file, options)) return stripFailure(*changed);
  bool admitted = false;
  // What follows the caller's yes is told as asked of the file it admitted.
  const auto told = [&admitted](StripResult result) {
    result.admitted = admitted;
    return result;
  };
  if (options.admit) {
    platform::FileIdentity identity;
    if (!file->identity(identity)) return stripFailure(file->lastError());
    admitted = true;
    if (!options.admit(identity)) {
      StripResult result = told({});
      result.declined = true;
      return result;
    }
  }
  BomBytes bytes;
  const char* wideMark = nullptr;
  if (!readHead(*file, bytes, wideMark)) return told(stripFailure(file->lastError()));
  if (!isBOM(bytes)) {
    StripResult result;
    result.outcome = StripOutcome::NotMarked;
    result.wideMark = wideMark;
    return told(result);
  }
  platform::FileTime modified;
  if (const auto cannot = holdModificationTime(*file, options, modified)) {
    return told(stripFailure(*cannot));
  }
  std::optional<platform::SystemError> unrecorded;
  const std::unique_ptr<RewriteRecord> record =
      recordFor(fileSystem, *file, where, options, unrecorded);
  if (unrecorded) return told(stripFailure(*unrecorded));
  if (!deleteRange(*file, 0, 3, error, options.betweenSteps, record.get())) {
    return told(stripFailure(error));
  }
  if (record) {
    platform::SystemError ignored;
    record->noteOver(*file, ignored);
    record->remove();
  }

  StripResult result;
  result.rewritten = true;
  if (options.keepModificationTime && !file->setModificationTime(modified)) {
    result.error = file->lastError();
    return told(result);
  }
  result.outcome = StripOutcome::Stripped;
  return told(result);
}

namespace {

AddResult addFailure(const platform::SystemError& error) {
  AddResult result;
  result.error = error;
  return result;
}

AddResult addOutcome(AddOutcome outcome, const char* wideMark = nullptr) {
  AddResult result;
  result.outcome = outcome;
  result.wideMark = wideMark;
  return result;
}

const std::vector<std::uint8_t> kMark = {0xEF, 0xBB, 0xBF};

}  // namespace

AddResult addFileBOM(platform::FileSystemObject& fileSystem, const platform::FileLocation& where,
                     const StripOptions& options) {
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      fileSystem.OpenExclusiveAt(where, options.links, error);
  if (!file) return addFailure(error);
  if (const auto changed = notAsFound(*file, options)) return addFailure(*changed);
  BomBytes bytes;
  if (!readFirstBytes(*file, bytes)) return addFailure(file->lastError());
  if (isBOM(bytes)) return addOutcome(AddOutcome::AlreadyMarked);

  platform::FileTime modified;
  if (const auto cannot = holdModificationTime(*file, options, modified)) {
    return addFailure(*cannot);
  }
  std::optional<platform::SystemError> unrecorded;
  StripOptions recorded = options;
  recorded.keepRecord = true;
  const std::unique_ptr<RewriteRecord> record =
      recordFor(fileSystem, *file, where, recorded, unrecorded);
  if (unrecorded) return addFailure(*unrecorded);
  // A file moved back keeps the time it had, as one that was never written to.
  platform::FileTime before;
  const bool timeKnown = file->getModificationTime(before);
  const char* wideMark = nullptr;
  const ForwardOutcome moved =
      insertForward(*file, 0, kMark, *record, error, options.betweenSteps, &wideMark);
  if (moved == ForwardOutcome::NotText) {
    // Moved back, the file's record is gone already.
    if (timeKnown) file->setModificationTime(before);
    return addOutcome(AddOutcome::NotText, wideMark);
  }
  if (moved == ForwardOutcome::Failed) return addFailure(error);
  platform::SystemError ignored;
  record->noteOver(*file, ignored);
  record->remove();

  AddResult result;
  result.rewritten = true;
  if (options.keepModificationTime && !file->setModificationTime(modified)) {
    result.error = file->lastError();
    return result;
  }
  result.outcome = AddOutcome::Added;
  return result;
}

std::optional<AddOutcome> wouldAddFileBOM(platform::FileSystemObject& fileSystem,
                                          const platform::FileLocation& where,
                                          platform::LinkPolicy links, platform::SystemError& error,
                                          const char** wideMark) {
  const std::unique_ptr<platform::File> file = fileSystem.OpenForReadingAt(where, links, error);
  if (!file) return std::nullopt;
  BomBytes bytes;
  TextVerdict verdict;
  if (!readFirstBytes(*file, bytes) || (!isBOM(bytes) && !judgeText(*file, verdict))) {
    error = file->lastError();
    return std::nullopt;
  }
  if (isBOM(bytes)) return AddOutcome::AlreadyMarked;
  if (wideMark != nullptr) *wideMark = verdict.wideMark;
  return verdict.utf8Text ? AddOutcome::Added : AddOutcome::NotText;
}

}  // namespace engine
