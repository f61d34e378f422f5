// Removing the mark from one large file in place: the engine against an in-place dd baseline
// and sed -i, on identical copies, each result checked byte for byte.
//   strip_benchmark [FOLDER] [SIZE_MIB]   (works in a fresh folder inside FOLDER, default /tmp)
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "bench_support.h"
#include "engine/bom_probe.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  // The copies are made in a fresh folder inside the one named, and only that is removed.
  const fs::path folder =
      bench::freshFolderIn(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path());
  const std::uint64_t mib = argc > 2 ? std::stoull(argv[2]) : 1024;
  const fs::path original = folder / "original.txt";
  const fs::path engine = folder / "engine.txt", dd = folder / "dd.txt", sed = folder / "sed.txt";
  bench::writeMarkedFile(original, mib << 20);
  // The best of three rounds on fresh copies, so that one slow round of the page cache does
  // not decide; sed is slow enough for one round.
  auto best = [&](const fs::path& copy, int rounds, const std::function<void()>& work) {
    double fastest = 1e9;
    for (int round = 0; round < rounds; ++round) {
      fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
      bench::shell("sync");
      const double took = bench::timeIt(work);
      std::fprintf(stderr, "    round %d: %.3f s\n", round + 1, took);
      fastest = std::min(fastest, took);
    }
    return fastest;
  };
  const double engineSeconds = best(engine, 3, [&] {
    if (!engine::removeFileBOM(engine.native())) std::exit(1);
  });
  const double ddSeconds = best(dd, 3, [&] {
    bench::shell("dd if='" + dd.string() + "' of='" + dd.string() +
                 "' bs=1M skip=3 iflag=skip_bytes conv=notrunc status=none && truncate -s -3 '" +
                 dd.string() + "'");
  });
  const double sedSeconds =
      best(sed, 1, [&] { bench::shell("sed -i '1s/^\\xEF\\xBB\\xBF//' '" + sed.string() + "'"); });

  const bool ok = bench::sameAfter(original, 3, engine) && bench::sameAfter(original, 3, dd) &&
                  bench::sameAfter(original, 3, sed);
  std::printf("file of %llu MiB, mark removed in place\n", static_cast<unsigned long long>(mib));
  std::printf("  bomcut engine  %7.3f s\n", engineSeconds);
  std::printf("  dd + truncate  %7.3f s   engine / dd   = %.2fx\n", ddSeconds,
              engineSeconds / ddSeconds);
  std::printf("  sed -i         %7.3f s   sed / engine  = %.2fx\n", sedSeconds,
              sedSeconds / engineSeconds);
  std::printf("  results identical to the original less its mark: %s\n", ok ? "yes" : "NO");
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
