// A search over a large tree with the probe of every file offered, against a walk-only find
// and ripgrep looking for the same leading bytes, side by side.
//   search_benchmark [FOLDER] [FILES]
#include <cstdio>
#include <fstream>
#include <iostream>

#include "bench_support.h"
#include "engine/bom_probe.h"
#include "search/folder_search.h"

namespace fs = std::filesystem;

namespace {

class ProbingHost : public search::SearchHost {
 public:
  void onFindFOlder(const platform::PathString&) override { ++folders; }
  void onFindFile(const platform::PathString& file) override {
    ++offered;
    if (engine::hasFileBOM(file)) ++marked;
  }
  long folders = 0, offered = 0, marked = 0;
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
  const fs::path root =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bomcut-search-bench";
  const long files = argc > 2 ? std::stol(argv[2]) : 100000;
  fs::remove_all(root);
  const long expected = makeTree(root, files);
  bench::shell("find '" + root.string() + "' > /dev/null");  // a warm cache for everyone

  ProbingHost host;
  const double searchSeconds =
      bench::timeIt([&] { search::searchFiles(root.native(), "*.txt", true, host); });
  const double findSeconds = bench::timeIt(
      [&] { bench::shell("find '" + root.string() + "' -name '*.txt' > /dev/null"); });
  std::printf("tree of %ld files, %ld folders, %ld offered, %ld marked (expected %ld)\n", files,
              host.folders, host.offered, host.marked, expected);
  std::printf("  search + probe   %7.3f s\n", searchSeconds);
  std::printf("  find (walk only) %7.3f s   search / find = %.2fx\n", findSeconds,
              searchSeconds / findSeconds);
  if (bench::commandExists("rg")) {
    const double rgSeconds = bench::timeIt([&] {
      std::system(("rg -l -uuu -E none -g '*.txt' '(?-u)\\A\\xEF\\xBB\\xBF' '" + root.string() +
                   "' > /dev/null")
                      .c_str());
    });
    std::printf("  rg               %7.3f s   rg / search   = %.2fx\n", rgSeconds,
                rgSeconds / searchSeconds);
  } else {
    std::printf("  rg not installed (apt-get install ripgrep)\n");
  }
  fs::remove_all(root);
  return host.marked == expected ? 0 : 1;
}
