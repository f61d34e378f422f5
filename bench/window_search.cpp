// The window's search over a folder that is already there (a share, a large tree), with the
// probes made as the window makes them; prints the marked files, one a line, in the order the
// window would list them, so that a script can time it beside other tools and compare.
//   window_search [--no-probe | --one-at-a-time] FOLDER [MASK]
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/bom_probe.h"
#include "engine/probe_ahead.h"
#include "search/folder_search.h"

namespace {

// The window's host without the window: MainWindow's onFindFile and expectFile.
class WindowHost : public search::SearchHost {
 public:
  enum Mode { Ahead, OneAtATime, NoProbe };
  explicit WindowHost(Mode mode) : mode_(mode) {}
  void onFindFOlder(const platform::PathString&) override {}
  void expectFile(const platform::FileLocation& file) override {
    if (mode_ == Ahead) probes_.expect(file);
  }
  void onFindFile(const platform::FileLocation& file) override {
    ++offered;
    if (mode_ == NoProbe) return;
    if (mode_ == Ahead ? probes_.hasFileBOM(file) : engine::hasFileBOM(file.path)) {
      std::fwrite(file.path.data(), 1, file.path.size(), stdout);
      std::fputc('\n', stdout);
    }
  }
  void finish() { probes_.clear(); }
  unsigned threads() { return probes_.threads(); }
  long offered = 0;

 private:
  Mode mode_;
  engine::ProbeAhead probes_{platform::sharedFileSystem()};
};

}  // namespace

int main(int argc, char** argv) {
  WindowHost::Mode mode = WindowHost::Ahead;
  int next = 1;
  if (next < argc && std::strcmp(argv[next], "--no-probe") == 0) mode = WindowHost::NoProbe, ++next;
  if (next < argc && std::strcmp(argv[next], "--one-at-a-time") == 0) {
    mode = WindowHost::OneAtATime;
    ++next;
  }
  if (next >= argc) {
    std::fprintf(stderr, "usage: window_search [--no-probe | --one-at-a-time] FOLDER [MASK]\n");
    return 64;
  }
  const std::string folder = argv[next];
  const std::string mask = next + 1 < argc ? argv[next + 1] : "*.txt";
  WindowHost host(mode);
  const bool found = search::searchFiles(platform::sharedFileSystem(), folder, mask, true, host);
  host.finish();
  std::fprintf(stderr, "%ld offered, %u probing threads at the end\n", host.offered,
               host.threads());
  return found ? 0 : 2;
}
