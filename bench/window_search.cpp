// The window's search over a folder that is already there (a share, a large tree), with the
// probes made as the window makes them; prints the marked files, one a line, in the order the
// window would list them, so that a script can time it beside other tools and compare.
//   window_search [--no-probe | --probe-only | --one-at-a-time | --expect-ahead] FOLDER [MASK]
// --no-probe walks alone; --probe-only walks first, untimed, then probes every file it found
// one after the other on the probing threads, and prints the seconds of the probes alone on
// the standard error; --expect-ahead is the walk with probes expected a few files ahead, as the
// window searched before its walk ran ahead. WINDOW_SEARCH_THREADS and WINDOW_SEARCH_LISTERS
// in the environment set the probing threads and the threads that list folders ahead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "probe_ahead.h"
#include "search/folder_search.h"
#include "search/probed_search.h"
#include "window/bom_routines.h"

namespace {

void print(const platform::PathString& path) {
  std::fwrite(path.data(), 1, path.size(), stdout);
  std::fputc('\n', stdout);
}

// The window's host without the window: MainWindow's onFindFile and expectFile, as they were
// before the walk ran ahead of the window.
class ExpectingHost : public search::SearchHost {
 public:
  enum Mode { Ahead, OneAtATime, NoProbe, Collect };
  explicit ExpectingHost(Mode mode) : mode_(mode) {}
  void onFindFOlder(const platform::PathString&) override {}
  void expectFile(const platform::FileLocation& file) override {
    if (mode_ == Ahead) probes_.expect(file);
  }
  void onFindFile(const platform::FileLocation& file) override {
    ++offered;
    if (mode_ == NoProbe) return;
    if (mode_ == Collect) return found.push_back(file);
    if (mode_ == Ahead ? probes_.hasFileBOM(file) : window::hasFileBOM(file.path)) print(file.path);
  }
  void finish() { probes_.clear(); }
  long offered = 0;
  std::vector<platform::FileLocation> found;

 private:
  Mode mode_;
  tools::ProbeAhead probes_{platform::sharedFileSystem()};
};

// The window's host as it is: the walk ahead on its own thread, the probes dealt across
// folders, the answers taken in the walk's order.
class WindowHost : public search::ProbedSearchHost {
 public:
  void onFindFOlder(const platform::PathString&) override {}
  void onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) override {
    ++offered;
    if (!probe.error && engine::isBOM(probe.bytes)) print(file.path);
  }
  long offered = 0;
};

}  // namespace

int main(int argc, char** argv) {
  enum { Window, Expect, OneAtATime, NoProbe, ProbeOnly } mode = Window;
  int next = 1;
  const std::pair<const char*, decltype(mode)> options[] = {{"--no-probe", NoProbe},
                                                            {"--probe-only", ProbeOnly},
                                                            {"--one-at-a-time", OneAtATime},
                                                            {"--expect-ahead", Expect}};
  for (const auto& [name, value] : options) {
    if (next < argc && std::strcmp(argv[next], name) == 0) mode = value, ++next;
  }
  if (next >= argc) {
    std::fprintf(stderr,
                 "usage: window_search [--no-probe | --probe-only | --one-at-a-time | "
                 "--expect-ahead] FOLDER [MASK]\n");
    return 64;
  }
  const std::string folder = argv[next];
  const std::string mask = next + 1 < argc ? argv[next + 1] : "*.txt";
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  bool found = false;
  long offered = 0;
  if (mode == Window) {
    WindowHost host;
    // The probing threads, for trying other counts: by default as the window has them.
    const char* threads = std::getenv("WINDOW_SEARCH_THREADS");
    search::Steering steering;
    const char* listers = std::getenv("WINDOW_SEARCH_LISTERS");
    steering.listAhead = listers != nullptr ? std::atoi(listers) : 0;
    found = static_cast<bool>(search::searchAndProbe(fileSystem, folder, mask, true, host, steering,
                                                     threads != nullptr ? std::atoi(threads) : 0));
    offered = host.offered;
  } else if (mode == ProbeOnly) {
    ExpectingHost walk(ExpectingHost::Collect);
    found = static_cast<bool>(search::searchFiles(fileSystem, folder, mask, true, walk));
    offered = walk.offered;
    const auto start = std::chrono::steady_clock::now();
    tools::ProbeAhead probes(fileSystem);
    for (const auto& file : walk.found) probes.expect(file);
    for (const auto& file : walk.found) {
      if (probes.hasFileBOM(file)) print(file.path);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "probes alone: %.4f s\n", took.count());
  } else {
    ExpectingHost host(mode == Expect       ? ExpectingHost::Ahead
                       : mode == OneAtATime ? ExpectingHost::OneAtATime
                                            : ExpectingHost::NoProbe);
    found = static_cast<bool>(search::searchFiles(fileSystem, folder, mask, true, host));
    host.finish();
    offered = host.offered;
  }
  std::fprintf(stderr, "%ld offered\n", offered);
  return found ? 0 : 2;
}
