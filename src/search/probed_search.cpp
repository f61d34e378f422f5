#include "search/probed_search.h"

#include <functional>
#include <memory>
#include <utility>

#include "search/probe_pipeline.h"

namespace search {
namespace {

using pipeline::Batch;
using pipeline::Pipeline;
using pipeline::Step;
using platform::PathString;

// The walk on the taking thread itself, when no other could be had.
class InlineProbes final : public SearchHost {
 public:
  InlineProbes(platform::FileSystemObject& fileSystem, ProbedSearchHost& host)
      : fileSystem_(fileSystem), host_(host) {}
  void onFindFOlder(const PathString& FolderName) override { host_.onFindFOlder(FolderName); }
  void onFindFile(const platform::FileLocation& file) override {
    if (host_.wantsFile(file)) host_.onProbedFile(file, engine::probeFoundFile(fileSystem_, file));
  }
  void onUnreadableFolder(const PathString& FolderName,
                          const platform::SystemError& error) override {
    host_.onUnreadableFolder(FolderName, error);
  }

 private:
  platform::FileSystemObject& fileSystem_;
  ProbedSearchHost& host_;
};

// Whether the path is the folder's or lies below it.
bool within(const PathString& path, const PathString& folder) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() == folder.size() || folder.empty()) return true;
  return platform::isPathSeparator(folder.back()) || platform::isPathSeparator(path[folder.size()]);
}

}  // namespace

bool searchAndProbe(platform::FileSystemObject& fileSystem, const PathString& folderPath,
                    const PathString& mask, bool includeSubfolders, ProbedSearchHost& host,
                    const Steering& steering, unsigned probeThreads) {
  Pipeline pipeline(fileSystem, probeThreads);
  if (!pipeline.startWalk(folderPath, mask, includeSubfolders, host, steering.listAhead)) {
    // No thread for the walk: it runs here, each file probed as it comes.
    InlineProbes inline_(fileSystem, host);
    return searchFiles(fileSystem, folderPath, mask, includeSubfolders, inline_, steering);
  }
  const auto isStopped = [&] {
    return steering.stop != nullptr && steering.stop->load(std::memory_order_relaxed);
  };
  PathString inHand;    // the folder whose steps are being taken
  PathString passOver;  // after a failure: the folder whose steps, and those below, are not
  bool passing = false, first = true, stopped = false;
  std::shared_ptr<Batch> batch;
  // As the walk on this thread would: events run before each file and between folders; a
  // stop is looked at after each file and before each folder, so that the file in hand is
  // still handed on and no folder is entered after it.
  // While it waits for the walk or a probe (a share), the window's events still run: from the
  // start folder's report on, as in a walk on this thread, where nothing runs before it.
  const auto whileWaiting = [&] {
    if (first || !steering.betweenSteps) return;
    try {
      steering.betweenSteps();
    } catch (...) {
      passing = true;
      passOver = inHand;
    }
  };
  const std::function<void()> pump = whileWaiting;
  while (!stopped && pipeline.next(batch, pump)) {
    for (std::size_t at = 0; at < batch->count && !stopped; ++at) {
      Step& step = batch->steps[at];
      const PathString& where = step.kind == Step::File ? step.file.path : step.path;
      if (passing && within(where, passOver)) continue;
      passing = false;
      try {
        if (step.kind == Step::Folder) {
          inHand = step.path;
          if (!std::exchange(first, false) && steering.betweenSteps) steering.betweenSteps();
          if (isStopped()) {
            stopped = true;
            break;
          }
          host.onFindFOlder(step.path);
        } else if (step.kind == Step::File) {
          if (steering.betweenSteps) steering.betweenSteps();
          pipeline.ready(*batch, at, pump);
          host.onProbedFile(step.file, step.probe);
          stopped = isStopped();
        } else {
          host.onUnreadableFolder(step.path, step.error);
        }
      } catch (...) {
        passing = true;
        passOver = inHand;
        stopped = isStopped();
      }
    }
  }
  batch.reset();
  return pipeline.endWalk();
}

}  // namespace search
