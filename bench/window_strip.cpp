// The window's "remove the mark" on a tree, without the window: the files found as the window
// finds them (the walk and the probes, untimed), then each stripped as the window strips it,
// with its record: on Windows as a listed file, its folder reached anew from the start folder
// and the file taken as found when it is as the search saw it (with --unseen, as a list that
// kept nothing of the search: its name asked again); elsewhere through the folder it was found
// in, checked against what the probe saw. Prints the files stripped and the seconds of the
// strips alone.
//   window_strip [--unseen] FOLDER [MASK]
#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "platform/pending_events.h"
#include "search/probed_search.h"
#ifdef _WIN32
#include "window/listed_strip.h"
#endif

namespace {

struct Found {
  platform::FileLocation location;
  platform::FileState state;
#ifdef _WIN32
  window::ListedFile listed;
#endif
};

class Collector : public search::ProbedSearchHost {
 public:
  void onFindFOlder(const platform::PathString&) override {}
  void onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) override {
    if (probe.error || !engine::isBOM(probe.bytes)) return;
#ifdef _WIN32
    found.push_back(Found{file, probe.state, {}});
#else
    found.push_back(Found{file, probe.state});
#endif
#ifdef _WIN32
    // As the window lists it: the folder by the names below the start folder, and its identity.
    if (file.folder != lastHandle) {
      lastHandle = file.folder;
      std::wstring path = file.path.substr(0, file.nameStart);
      while (path.size() > 1 && path.back() == L'\\') path.pop_back();
      platform::SystemError error;
      const auto identity =
          platform::sharedFileSystem().FolderIdentity(platform::Folder(path, file.folder), error);
      auto folder = std::make_shared<window::CandidateModel::ListedFolder>();
      folder->identity = identity.value_or(platform::FileIdentity{});
      folder->start = start;
      for (std::size_t at = start->size(); at < path.size();) {
        while (at < path.size() && path[at] == L'\\') ++at;
        const std::size_t end = std::min(path.find(L'\\', at), path.size());
        if (end > at) folder->names.push_back(path.substr(at, end - at));
        at = end;
      }
      listed = folder;
    }
    window::ListedFile& entry = found.back().listed;
    entry.key = file.path;
    entry.folder = listed;
    entry.nameLength = file.path.size() - file.nameStart;
    if (!unseen) entry.state = probe.state;
#endif
  }
  std::vector<Found> found;
#ifdef _WIN32
  std::shared_ptr<const platform::PathString> start;
  bool unseen = false;
  std::shared_ptr<platform::FolderHandle> lastHandle;
  std::shared_ptr<const window::CandidateModel::ListedFolder> listed;
#endif
};

}  // namespace

namespace {

int run(const platform::PathString& folder, const platform::PathString& mask, bool unseen) {
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  Collector host;
#ifdef _WIN32
  host.start = std::make_shared<const platform::PathString>(folder);
  host.unseen = unseen;
  window::ListedStrip listedStrip(fileSystem);
#else
  (void)unseen;
#endif
  if (!search::searchAndProbe(fileSystem, folder, mask, true, host, {}, 0)) {
    std::fprintf(stderr, "window_strip: the search failed\n");
    return 2;
  }
  long stripped = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Found& file : host.found) {
#ifdef _WIN32
    stripped += listedStrip.strip(file.listed).stripped ? 1 : 0;
    platform::processPendingEvents();
    continue;
#endif
    // As MainWindow::removeBomOf asks for it.
    engine::StripOptions options;
    options.keepRecord = true;
    options.links = platform::LinkPolicy::Refuse;
    options.expected = file.state;
    options.betweenSteps = platform::processPendingEvents;
    const engine::StripResult result = engine::stripFileBOM(fileSystem, file.location, options);
    stripped += result.outcome == engine::StripOutcome::Stripped ? 1 : 0;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%ld stripped in %.4f s\n", stripped, took.count());
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  const bool unseen = argc > 1 && platform::PathString(argv[1]) == BOMCUT_PATH("--unseen");
  argc -= unseen ? 1 : 0;
  argv += unseen ? 1 : 0;
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_strip [--unseen] FOLDER [MASK]\n");
    return 64;
  }
  return run(argv[1], argc > 2 ? platform::PathString(argv[2]) : BOMCUT_PATH("*.txt"), unseen);
}
