// Adding the mark to one large file in place: the engine against dd rewriting the same file in
// place (every byte read once and written once, the least any in-place rewrite does) and
// sed -i, on identical copies, each result checked byte for byte. Figures are medians of rounds
// run side by side, each on a fresh copy.
//   add_benchmark [FOLDER] [SIZE_MIB] [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "bench_support.h"
#include "engine/bom_probe.h"

namespace fs = std::filesystem;

namespace {

bool beginsWithMark(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[3] = {};
  in.read(head, 3);
  return in.gcount() == 3 && head[0] == '\xEF' && head[1] == '\xBB' && head[2] == '\xBF';
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bomcut-bench";
  const std::uint64_t mib = argc > 2 ? std::stoull(argv[2]) : 1024;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
  fs::create_directories(folder);
  const fs::path marked = folder / "marked.txt", original = folder / "original.txt";
  const fs::path engine = folder / "engine.txt", dd = folder / "dd.txt", sed = folder / "sed.txt";
  bench::writeMarkedFile(marked, (mib << 20) + 3);
  bench::shell("tail -c +4 '" + marked.string() + "' >'" + original.string() + "'");
  fs::remove(marked);

  std::vector<double> engineTimes, ddTimes, sedTimes;
  bool ok = true;
  auto round = [&](const fs::path& copy, std::vector<double>& times, const char* name,
                   const std::function<void()>& work) {
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    bench::shell("sync");
    const double took = bench::timeIt(work);
    std::fprintf(stderr, "    %-6s %.3f s\n", name, took);
    times.push_back(took);
  };
  const auto engineRound = [&] {
    round(engine, engineTimes, "engine", [&] {
      // As the command line adds it: each block recorded before it is written.
      engine::StripOptions options;
      options.keepRecord = true;
      const engine::AddResult result = engine::addFileBOM(
          platform::sharedFileSystem(), platform::FileLocation(engine.native()), options);
      if (result.outcome != engine::AddOutcome::Added) std::exit(1);
    });
    ok = ok && beginsWithMark(engine) && bench::sameAfter(engine, 3, original);
  };
  const auto ddRound = [&] {
    round(dd, ddTimes, "dd", [&] {
      bench::shell("dd if='" + dd.string() + "' of='" + dd.string() +
                   "' bs=256K conv=notrunc status=none");
    });
    ok = ok && bench::sameAfter(dd, 0, original);
  };
  // The engine and dd take turns at going first. sed's rounds come after theirs: the file each
  // sed -i leaves behind is freed in the background, and slowed whatever ran next.
  for (int r = 0; r < rounds; ++r) {
    std::fprintf(stderr, "  round %d\n", r + 1);
    if (r % 2 == 0) {
      engineRound();
      ddRound();
    } else {
      ddRound();
      engineRound();
    }
  }
  // sed reads and writes a whole new file; a few rounds are enough to see it.
  for (int r = 0; r < std::min(rounds, 3); ++r) {
    round(sed, sedTimes, "sed",
          [&] { bench::shell("sed -i '1s/^/\\xEF\\xBB\\xBF/' '" + sed.string() + "'"); });
    ok = ok && beginsWithMark(sed) && bench::sameAfter(sed, 3, original);
  }
  const double e = bench::median(engineTimes), d = bench::median(ddTimes),
               s = bench::median(sedTimes);
  std::printf("file of %llu MiB, mark added in place (medians of %d rounds, sed %zu)\n",
              static_cast<unsigned long long>(mib), rounds, sedTimes.size());
  std::printf("  bomcut engine          %7.3f s\n", e);
  std::printf("  dd in place, conv=notrunc %4.3f s   engine / dd  = %.2fx\n", d, e / d);
  std::printf("  sed -i                 %7.3f s   sed / engine = %.2fx\n", s, s / e);
  std::printf("  results: the mark and then the original, byte for byte: %s\n", ok ? "yes" : "NO");
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
