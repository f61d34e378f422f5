// The window's "remove the mark" on a tree, without the window: the files found as the window
// finds them (the walk and the probes, untimed), then each stripped as the window strips it,
// through the folder it was found in, checked against what the probe saw, with its record.
// Prints the files stripped and the seconds of the strips alone.
//   window_strip FOLDER [MASK]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "platform/pending_events.h"
#include "search/probed_search.h"

namespace {

struct Found {
  platform::FileLocation location;
  platform::FileState state;
};

class Collector : public search::ProbedSearchHost {
 public:
  void onFindFOlder(const platform::PathString&) override {}
  void onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) override {
    if (!probe.error && engine::isBOM(probe.bytes)) found.push_back({file, probe.state});
  }
  std::vector<Found> found;
};

}  // namespace

namespace {

int run(const platform::PathString& folder, const platform::PathString& mask) {
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  Collector host;
  if (!search::searchAndProbe(fileSystem, folder, mask, true, host, {}, 0)) {
    std::fprintf(stderr, "window_strip: the search failed\n");
    return 2;
  }
  long stripped = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Found& file : host.found) {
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
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_strip FOLDER [MASK]\n");
    return 64;
  }
  return run(argv[1], argc > 2 ? platform::PathString(argv[2]) : BOMCUT_PATH("*.txt"));
}
