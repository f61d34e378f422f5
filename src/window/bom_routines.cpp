/*
 * Answers the window's questions about one file named by its path: what its first three bytes are,
 * whether they are the mark, and whether the mark or a byte range could be cut out. getFileBOM
 * does the probing for hasFileBOM and removeFileBOM, which both take an error in its result as a
 * no. Its handle is closed on return, so the removal passes the engine the path and gets a fresh
 * verdict on the mark.
 */
#include "window/bom_routines.h"

#include "engine/range_deletion.h"
#include "platform/file_system.h"
#include "platform/pending_events.h"

namespace window {
namespace {

FileBomResult failure(std::int64_t number, std::string source, std::string description) {
  return FileBomResult{{}, BomError{number, std::move(source), std::move(description)}};
}

FileBomResult systemFailure(const char* source, const platform::SystemError& error) {
  return failure(error.code, source, error.message);
}

}  // namespace

FileBomResult getFileBOM(const platform::PathString& path) {
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  // Tested ahead of the open so that a missing file gets number 1; one that vanishes between the
  // two calls is reported as an open failure.
  if (!fileSystem.FileExists(path)) {
    return failure(kErrorFileNotFound, kGetFileBomSource, kFileNotFound);
  }
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      fileSystem.OpenForReading(path, platform::LinkPolicy::Follow, error);
  if (!file) {
    if (error.tooManyOpenFiles) {
      return failure(kErrorNoFreeFileNumber, kGetFileBomSource, kNoFreeFileNumber);
    }
    return systemFailure("open", error);
  }
  engine::BomBytes bytes;
  if (!engine::readFirstBytes(*file, bytes)) return systemFailure("read", file->lastError());
  return FileBomResult{bytes, std::nullopt};
}

bool hasFileBOM(const platform::PathString& path) {
  const FileBomResult result = getFileBOM(path);
  return !result.error && engine::isBOM(result.bytes);
}

bool removeFileBOM(const platform::PathString& path) { return removeFileBOM(path, nullptr); }

bool removeFileBOM(const platform::PathString& path, std::string* whyNot) {
  std::string ignored;
  // Later steps can set the reason without a null test; on success the caller's string stays as it
  // was.
  std::string& reason = whyNot != nullptr ? *whyNot : ignored;
  const FileBomResult probe = getFileBOM(path);
  if (probe.error) {
    reason = probe.error->description;
    return false;
  }
  if (!engine::isBOM(probe.bytes)) {
    reason = kNoMarkReason;
    return false;
  }
  engine::StripOptions options;
  options.betweenSteps = platform::processPendingEvents;
  const engine::StripResult strip =
      engine::stripFileBOM(platform::sharedFileSystem(), platform::FileLocation(path), options);
  switch (strip.outcome) {
    case engine::StripOutcome::Stripped:
      return true;
    // Possible even after the check above, since the file may change between the two.
    case engine::StripOutcome::NotMarked:
      reason = kNoMarkReason;
      return false;
    case engine::StripOutcome::Failed:
      break;
  }
  reason = strip.error.message;
  return false;
}

bool deleteDataFromFile(const platform::PathString& path, std::int32_t start, std::int32_t length) {
  // Checked before the casts below, which would turn a negative value into a huge unsigned one.
  if (start < 1 || length < 0) return false;
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      platform::sharedFileSystem().OpenExclusive(path, platform::LinkPolicy::Follow, error);
  if (!file) return false;
  // The engine's offset counts from 0: start 1 with length 3 becomes offset 0 and count 3.
  return engine::deleteRange(*file, static_cast<std::uint64_t>(start) - 1,
                             static_cast<std::uint64_t>(length), error,
                             platform::processPendingEvents);
}

}  // namespace window
