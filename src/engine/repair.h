#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace engine {

// What became of one rewrite that a kill, a crash or a power cut cut short.
struct RepairReport {
  enum class Outcome {
    Finished,  // the rest was carried out: the file is what the rewrite was to make of it
    PutBack,   // nothing of the file had moved yet: it is as it was
    Kept,      // the file is not what the record says (or cannot be opened): nothing was
               // written, and the record stays for a later try
    Failed,    // a write of the repair failed: see detail
  };
  platform::PathString path;
  Outcome outcome = Outcome::Failed;
  // With Kept and Failed: why, and which bytes of the file hold what.
  std::string detail;
  // The record's own file in the state folder, which a person can look at, and remove to let
  // the rewrite go.
  platform::PathString record;
};

// Finds every record that a rewrite left in the user's state folder and is no longer held by a
// running rewrite, and finishes (or puts back) its rewrite, before anything else is done to the
// files. With `only`, just the records of files under those paths (each a file or a folder,
// full or relative to the current folder).
std::vector<RepairReport> repairInterrupted(platform::FileSystemObject& fileSystem,
                                            const std::vector<platform::PathString>& only = {});

// The record of an interrupted rewrite of the file `identity` names that no running rewrite
// holds (its rewrite was killed after this run's repair looked, or its repair kept it), for a
// run that holds the file and is about to rewrite it: it must not, before the record is
// resolved. Nothing when there is none.
std::optional<platform::PathString> unresolvedRecordOf(platform::FileSystemObject& fileSystem,
                                                       const platform::FileIdentity& identity);

}  // namespace engine
