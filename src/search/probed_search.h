#pragma once

#include "engine/bom_probe.h"
#include "search/folder_search.h"

namespace search {

// What a search that probes every file hands on. Every call but wantsFile is made on the
// thread that started the search, in the order a walk on that thread would make it, each
// running to its end before the next.
class ProbedSearchHost {
 public:
  virtual ~ProbedSearchHost() = default;
  // Once for every folder entered, the start folder included, before any of its files.
  virtual void onFindFOlder(const platform::PathString& FolderName) = 0;
  // Once for every file found and wanted, with what probeFoundFile gave for it: opened through
  // the folder it was found in, never through a link.
  virtual void onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) = 0;
  // A folder that could not be opened or listed, with the system's reason; once per folder.
  virtual void onUnreadableFolder(const platform::PathString& /*FolderName*/,
                                  const platform::SystemError& /*error*/) {}
  // Asked on the walk's own thread, ahead of the calls above and beside them: whether the file
  // is probed and handed on at all.
  virtual bool wantsFile(const platform::FileLocation& /*file*/) const { return true; }
};

// searchFiles, with every file probed. The walk runs on a thread of its own, ahead, and hands
// its steps over in batches to threads that probe them (several folders' files at once); the
// answers are taken here in the walk's order. The steering's stop and betweenSteps are read and
// run on this thread, once per step handed on; a stop ends the search at that step, and the
// walk ahead ends soon after. A failure anywhere (the walk, a probe, betweenSteps, a call of the
// host) ends the search at the step where it is met, and is given back as the walk's would be.
// probeThreads 0: one per core, up to eight, and more while the probes wait on the file system
// (a share), up to 64.
[[nodiscard]] SearchResult searchAndProbe(platform::FileSystemObject& fileSystem,
                                          const platform::PathString& folderPath,
                                          const platform::PathString& mask, bool includeSubfolders,
                                          ProbedSearchHost& host, const Steering& steering = {},
                                          unsigned probeThreads = 0);

}  // namespace search
