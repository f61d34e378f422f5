// A search over a large tree with the probe of every file offered, against a walk-only find
// and ripgrep looking for the same leading bytes, side by side.
//   search_benchmark [FOLDER] [FILES]   (works in a fresh folder inside FOLDER, default /tmp)
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "engine/bom_probe.h"
#include "probe_ahead.h"
#include "search/folder_search.h"
#include "search/probed_search.h"
#include "window/bom_routines.h"

namespace fs = std::filesystem;

namespace {

// The window's host without the window, as it was before its walk ran ahead: with ahead, the
// probes are made a few files ahead on other threads.
class ProbingHost : public search::SearchHost {
 public:
  enum Mode { WalkOnly, OneThread, Ahead };
  explicit ProbingHost(Mode mode)
      : mode_(mode), probes_(platform::sharedFileSystem(), mode == Ahead ? 0 : 1) {}
  void onFindFOlder(const platform::PathString&) override { ++folders; }
  // As MainWindow's: through the folder the walk holds.
  void expectFile(const platform::FileLocation& file) override {
    if (mode_ == Ahead) probes_.expect(file);
  }
  void onFindFile(const platform::FileLocation& file) override {
    ++offered;
    if (mode_ == WalkOnly) return;
    if (mode_ == Ahead ? probes_.hasFileBOM(file) : window::hasFileBOM(file.path)) ++marked;
  }
  long folders = 0, offered = 0, marked = 0;

 private:
  Mode mode_;
  tools::ProbeAhead probes_;
};

// The window's host as it is: the walk ahead on its own thread, the probes in batches.
class WindowHost : public search::ProbedSearchHost {
 public:
  void onFindFOlder(const platform::PathString&) override {}
  void onProbedFile(const platform::FileLocation&, const engine::FileProbe& probe) override {
    marked += !probe.error && engine::isBOM(probe.bytes);
  }
  long marked = 0;
};

// Every 4th file is not a .txt; every 10th .txt file carries the mark.
long makeTree(const fs::path& root, long files) {
  long marked = 0, made = 0;
  for (int top = 0; made < files; ++top) {
    for (int sub = 0; sub < 10 && made < files; ++sub) {
      const fs::path folder = root / ("d" + std::to_string(top)) / ("s" + std::to_string(sub));
      fs::create_directories(folder);
      for (int i = 0; i < 100 && made < files; ++i, ++made) {
        const bool text = made % 4 != 3;
        const bool mark = text && (made / 4 * 3 + made % 4) % 10 == 0;
        std::ofstream out(folder / ("f" + std::to_string(i) + (text ? ".txt" : ".dat")),
                          std::ios::binary);
        if (mark) out << "\xEF\xBB\xBF";
        out << "line of text " << made << "\n";
        marked += mark;
      }
    }
  }
  return marked;
}

}  // namespace

int main(int argc, char** argv) {
  // The tree is made in a fresh folder inside the one named, and only that is removed.
  const fs::path root =
      bench::freshFolderIn(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path());
  const long files = argc > 2 ? std::stol(argv[2]) : 100000;
  const long expected = makeTree(root, files);
  bench::shell("find '" + root.string() + "' > /dev/null");  // a warm cache for everyone

  // Side by side, round after round, so that a noisy neighbour slows every contender alike.
  constexpr int kRounds = 5;
  std::vector<double> walkOnly, sequential, ahead, listing, window, find, rg;
  bool right = true;
  bool whole = true;  // every walk ran to its end, no failure met
  long folders = 0, offered = 0;
  const bool haveRg = bench::commandExists("rg");
  for (int round = 0; round < kRounds; ++round) {
    // The last: probes ahead, with folders listed ahead on four threads.
    for (int run = 0; run < 4; ++run) {
      const auto mode = run == 0   ? ProbingHost::WalkOnly
                        : run == 1 ? ProbingHost::OneThread
                                   : ProbingHost::Ahead;
      ProbingHost host(mode);
      auto& times = run == 0 ? walkOnly : run == 1 ? sequential : run == 2 ? ahead : listing;
      search::Steering steering;
      steering.listAhead = run == 3 ? 4 : 0;
      times.push_back(bench::timeIt([&] {
        whole = whole && search::searchFiles(platform::sharedFileSystem(), root.native(), "*.txt",
                                             true, host, steering);
      }));
      right = right && whole && (mode == ProbingHost::WalkOnly || host.marked == expected);
      folders = host.folders;
      offered = host.offered;
    }
    {
      WindowHost host;
      window.push_back(bench::timeIt([&] {
        whole = whole && search::searchAndProbe(platform::sharedFileSystem(), root.native(),
                                                "*.txt", true, host);
      }));
      right = right && whole && host.marked == expected;
    }
    find.push_back(bench::timeIt(
        [&] { bench::shell("find '" + root.string() + "' -name '*.txt' > /dev/null"); }));
    if (haveRg) {
      rg.push_back(bench::timeIt([&] {
        bench::shell("rg -l -uuu -E none -g '*.txt' '(?-u)\\A\\xEF\\xBB\\xBF' '" + root.string() +
                     "' > /dev/null || true");
      }));
    }
  }
  const double tSequential = bench::median(sequential), tAhead = bench::median(ahead),
               tFind = bench::median(find);
  std::printf("tree of %ld files, %ld folders, %ld offered, %ld marked each time: %s\n", files,
              folders, offered, expected, right ? "yes" : "NO");
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = 0;
  std::printf("  medians of %d rounds, %u cores, load %.2f %.2f %.2f\n", kRounds,
              std::thread::hardware_concurrency(), load[0], load[1], load[2]);
  std::printf("  find -name (walk only)      %7.3f s\n", tFind);
  const double tWalk = bench::median(walkOnly);
  std::printf("  search, no probe            %7.3f s   / find = %.2fx\n", tWalk, tWalk / tFind);
  std::printf("  search + probe, one thread  %7.3f s   / find = %.2fx\n", tSequential,
              tSequential / tFind);
  std::printf("  search + probe ahead        %7.3f s   / find = %.2fx\n", tAhead, tAhead / tFind);
  const double tListing = bench::median(listing);
  std::printf("  the same, folders listed ahead %4.3f s   / find = %.2fx\n", tListing,
              tListing / tFind);
  const double tWindow = bench::median(window);
  // Each round's own ratio, as the two ran side by side in it: the spread the load leaves.
  double fewest = 1e300, most = 0;
  for (std::size_t round = 0; round < window.size(); ++round) {
    fewest = std::min(fewest, window[round] / find[round]);
    most = std::max(most, window[round] / find[round]);
  }
  std::printf(
      "  the window: walk ahead, probes in batches %4.3f s   / find = %.2fx "
      "(rounds %.2f-%.2fx; goal 1.5x at most: %s)\n",
      tWindow, tWindow / tFind, fewest, most, tWindow <= 1.5 * tFind ? "met" : "MISSED");
  if (haveRg) {
    const double tRg = bench::median(rg);
    std::printf(
        "  rg -l                       %7.3f s   / search ahead = %.2fx, the window / rg = "
        "%.2fx\n",
        tRg, tRg / tAhead, tWindow / tRg);
  } else {
    std::printf("  rg not installed (apt-get install ripgrep)\n");
  }
  fs::remove_all(root);
  return right ? 0 : 1;
}
