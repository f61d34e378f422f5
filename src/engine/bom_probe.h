#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/path.h"

namespace engine {

// The first three bytes of a file in file order; a byte the file does not have reads as 0.
struct BomBytes {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  std::uint8_t third = 0;
};

// True when the bytes are EF BB BF, in this order.
bool isBOM(const BomBytes& bytes);

// Reads the file's first three bytes, however many reads it takes; bytes the file does not have
// stay 0. False when a read failed.
bool readFirstBytes(platform::File& file, BomBytes& bytes);

// True when the file exists, can be read and begins with EF BB BF; false in every other case.
// A file found in a walk is opened through the folder it was found in: the name is looked up
// once, in that folder, and not again component by component from the root.
bool hasFileBOM(platform::FileSystemObject& fileSystem, const platform::FileLocation& file);

// A probe that also says which file it read, for callers that meet one file under several
// paths. Reads through one read-only open.
struct FileProbe {
  BomBytes bytes;
  // The mark of UTF-16 or UTF-32 that the file begins with ("UTF-16 LE", ...), or nothing.
  const char* wideMark = nullptr;
  platform::FileIdentity identity;
  // How the file stood when it was read, for a rewrite that must meet the same file.
  platform::FileState state;
  std::optional<platform::SystemError> error;  // set when the file could not be opened or read
};
// A file found in a walk is opened through the folder it was found in. Without forRewrite only
// the identity is asked, not the state, which costs a share a round trip.
FileProbe probeFile(platform::FileSystemObject& fileSystem, const platform::FileLocation& file,
                    platform::LinkPolicy links, bool forRewrite = true);

// A file found in a walk, probed for a list whose entries are rewritten later: one open that
// never follows a link and refuses anything but a regular file, its first bytes and, only when
// they are the mark, how the file stands, which its rewrite is held to. A file without the mark
// costs no question beyond the open and the read.
FileProbe probeFoundFile(platform::FileSystemObject& fileSystem,
                         const platform::FileLocation& file);

inline constexpr const char* kChangedSinceFound = "changed since it was found";

struct StripOptions {
  platform::LinkPolicy links = platform::LinkPolicy::Follow;
  // Gives the file back the modification time it had before the rewrite. A file whose time
  // cannot be set is left as it is.
  bool keepModificationTime = false;
  // How the file stood when it was probed: a file that is not that file any more, or has
  // changed since, is left as it is and the strip fails with kChangedSinceFound.
  std::optional<platform::FileState> expected;
  // Called between the passes of the rewrite (the window's event pump); nothing by default.
  std::function<void()> betweenSteps;
  // Records every step in the user's state folder before it is taken, so that a later run can
  // finish a rewrite that a kill or a crash cut short (see repairInterrupted). A file whose
  // record cannot be made is not rewritten.
  bool keepRecord = false;
  // With keepRecord: flushes the record before the bytes it covers, and the bytes before the
  // record moves on, so that a power cut is repaired too.
  bool durable = false;
  // With keepRecord, for tests: the most one pass moves (a multiple of 4096), so that every
  // step of a rewrite of many blocks is reached on a few kilobytes; 0 for the default.
  std::uint32_t blockSize = 0;
  // Asked once the file is open, with its identity, before its bytes are read: false leaves it
  // as it is (StripResult::declined). A caller that probed nothing decides here, under the
  // handle that rewrites, which file it has met.
  std::function<bool(const platform::FileIdentity&)> admit;
};

enum class StripOutcome {
  Stripped,   // the mark was there and is gone; the rest of the file is as it was
  NotMarked,  // the file does not begin with the mark (any more): nothing was written
  Failed,     // see StripResult::error and StripResult::rewritten
};

struct StripResult {
  StripOutcome outcome = StripOutcome::Failed;
  platform::SystemError error;
  // With Failed: the mark was removed, and only a later step (keeping the time) failed.
  bool rewritten = false;
  // With NotMarked: the mark of UTF-16 or UTF-32 the file begins with, or nothing.
  const char* wideMark = nullptr;
  // With StripOptions::admit: it was asked (the file was opened and identified), and said no.
  bool admitted = false;
  bool declined = false;
};

// Deletes the first three bytes of the file when, read through the one exclusive handle that
// rewrites it, they are EF BB BF. Whatever another program did to the file before that open,
// the bytes that decide are the ones that will be moved.
StripResult stripFileBOM(platform::FileSystemObject& fileSystem, const platform::FileLocation& file,
                         const StripOptions& options = {});

inline constexpr const char* kNotUtf8Text = "not UTF-8 text";

enum class AddOutcome {
  Added,          // the file begins with the mark now; the rest of it is as it was
  AlreadyMarked,  // it began with the mark: nothing was written
  NotText,        // it is not UTF-8 text (see AddResult::wideMark): nothing was written, or
                  // what had moved is back, and so is the modification time
  Failed,         // see AddResult::error and AddResult::rewritten
};

struct AddResult {
  AddOutcome outcome = AddOutcome::Failed;
  platform::SystemError error;
  // With Failed: the mark was added, and only a later step (keeping the time) failed.
  bool rewritten = false;
  // With NotText: the mark of UTF-16 or UTF-32 the file begins with, if that is why.
  const char* wideMark = nullptr;
};

// Writes EF BB BF in front of the file's content, in place, when, read whole through the one
// exclusive handle that rewrites it, the file is UTF-8 text without the mark (an empty file is).
// The options are those of the strip, and hold the same way, except that an add always keeps
// a record: its bytes are judged as they move forward, and a file found not to be text part
// way is moved back, which only a record makes safe from a kill.
AddResult addFileBOM(platform::FileSystemObject& fileSystem, const platform::FileLocation& file,
                     const StripOptions& options = {});

// Whether addFileBOM would add the mark, judged through a read-only open, for a check that
// changes nothing; nothing, with the reason in error, when the file cannot be read.
std::optional<AddOutcome> wouldAddFileBOM(platform::FileSystemObject& fileSystem,
                                          const platform::FileLocation& file,
                                          platform::LinkPolicy links, platform::SystemError& error,
                                          const char** wideMark = nullptr);

}  // namespace engine
