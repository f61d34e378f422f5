#include "search/probed_search.h"

#include <functional>
#include <memory>
#include <optional>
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

// The steps of the walk ahead, taken in its order, each file once its probe is done.
SearchResult probeInOrder(Pipeline& pipeline, ProbedSearchHost& host, const Steering& steering) {
  const auto isStopped = [&] {
    return steering.stop != nullptr && steering.stop->load(std::memory_order_relaxed);
  };
  bool first = true, stopped = false;
  std::optional<WalkFailure> failure;  // met here: ends the search at the step in hand
  std::shared_ptr<Batch> batch;
  // As the walk on this thread would: events run before each file and between folders; a
  // stop is looked at after each file and before each folder, so that the file in hand is
  // still handed on and no folder is entered after it.
  // While it waits for the walk or a probe (a share), the window's events still run: from the
  // start folder's report on, as in a walk on this thread, where nothing runs before it.
  const auto whileWaiting = [&] {
    if (first || failure || !steering.betweenSteps) return;
    try {
      steering.betweenSteps();
    } catch (...) {
      failure = WalkFailure::current();
    }
  };
  const std::function<void()> pump = whileWaiting;
  while (!stopped && !failure && pipeline.next(batch, pump)) {
    for (std::size_t at = 0; at < batch->count && !stopped && !failure; ++at) {
      Step& step = batch->steps[at];
      try {
        if (step.kind == Step::Folder) {
          if (!std::exchange(first, false) && steering.betweenSteps) steering.betweenSteps();
          if (isStopped()) {
            stopped = true;
            break;
          }
          host.onFindFOlder(step.path);
        } else if (step.kind == Step::File) {
          if (steering.betweenSteps) steering.betweenSteps();
          pipeline.ready(*batch, at, pump);
          if (failure) break;
          if (step.probeFailed) {
            failure = pipeline.probeFailure();
            break;
          }
          host.onProbedFile(step.file, step.probe);
          stopped = isStopped();
        } else {
          host.onUnreadableFolder(step.path, step.error);
        }
      } catch (...) {
        failure = WalkFailure::current();
      }
    }
  }
  batch.reset();
  SearchResult result = pipeline.endWalk();
  // The walk runs ahead of the steps taken here: what ended it came after the last of them,
  // and after a stop it was never met.
  if (failure) {
    result.failure = std::move(failure);
  } else if (stopped) {
    result.failure.reset();
  }
  return result;
}

}  // namespace

SearchResult searchAndProbe(platform::FileSystemObject& fileSystem, const PathString& folderPath,
                            const PathString& mask, bool includeSubfolders, ProbedSearchHost& host,
                            const Steering& steering, unsigned probeThreads) {
  try {
    Pipeline pipeline(fileSystem, probeThreads);
    if (!pipeline.startWalk(folderPath, mask, includeSubfolders, host, steering.listAhead)) {
      // No thread for the walk: it runs here, each file probed as it comes.
      InlineProbes inline_(fileSystem, host);
      return searchFiles(fileSystem, folderPath, mask, includeSubfolders, inline_, steering);
    }
    return probeInOrder(pipeline, host, steering);
  } catch (...) {
    SearchResult result;
    result.found = true;  // as far as anyone could tell: it ended before an answer
    result.failure = WalkFailure::current();
    return result;
  }
}

}  // namespace search
