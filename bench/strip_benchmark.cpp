// Removing the mark from one large file in place: the engine as the command line runs it (each
// block recorded before it is written, so that a kill or a crash is repaired), the same with
// --durable, an in-place dd baseline and sed -i, on identical copies, each result checked byte
// for byte. Figures are medians of rounds run side by side, each on a fresh copy.
//   strip_benchmark [FOLDER] [SIZE_MIB] [ROUNDS]   (works in a fresh folder inside FOLDER)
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
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
  const fs::path original = folder / "original.txt";
  const fs::path engine = folder / "engine.txt", durable = folder / "durable.txt";
  const fs::path bare = folder / "bare.txt";
  const fs::path dd = folder / "dd.txt", sed = folder / "sed.txt";
  const fs::path ddSync = folder / "dd-fsync.txt";
  bench::writeMarkedFile(original, mib << 20);
  std::vector<double> engineTimes, durableTimes, bareTimes, ddTimes, ddSyncTimes, sedTimes;
  bool ok = true;
  auto round = [&](const fs::path& copy, std::vector<double>& times, const char* name,
                   const std::function<void()>& work) {
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    bench::shell("sync");
    const double took = bench::timeIt(work);
    std::fprintf(stderr, "    %-8s %.3f s\n", name, took);
    times.push_back(took);
  };
  auto strip = [](const fs::path& path, bool durableMode, bool record = true) {
    engine::StripOptions options;
    options.keepRecord = record;
    options.durable = durableMode;
    if (engine::stripFileBOM(platform::sharedFileSystem(), platform::FileLocation(path.native()),
                             options)
            .outcome != engine::StripOutcome::Stripped) {
      std::exit(1);
    }
  };
  for (int r = 0; r < rounds; ++r) {
    std::fprintf(stderr, "  round %d\n", r + 1);
    round(engine, engineTimes, "engine", [&] { strip(engine, false); });
    ok = ok && bench::sameAfter(original, 3, engine);
    round(durable, durableTimes, "durable", [&] { strip(durable, true); });
    ok = ok && bench::sameAfter(original, 3, durable);
    // The same rewrite without a record: what the record costs.
    round(bare, bareTimes, "bare", [&] { strip(bare, false, false); });
    ok = ok && bench::sameAfter(original, 3, bare);
    round(dd, ddTimes, "dd", [&] {
      bench::shell("dd if='" + dd.string() + "' of='" + dd.string() +
                   "' bs=1M skip=3 iflag=skip_bytes conv=notrunc status=none && truncate -s -3 '" +
                   dd.string() + "'");
    });
    ok = ok && bench::sameAfter(original, 3, dd);
    // What --durable is held to: the same bytes moved and flushed once.
    round(ddSync, ddSyncTimes, "dd fsync", [&] {
      bench::shell("dd if='" + ddSync.string() + "' of='" + ddSync.string() +
                   "' bs=1M skip=3 iflag=skip_bytes conv=notrunc,fsync status=none && "
                   "truncate -s -3 '" +
                   ddSync.string() + "'");
    });
    ok = ok && bench::sameAfter(original, 3, ddSync);
  }
  // sed reads and writes a whole new file; one round is enough to see it. It comes last: the
  // file it leaves behind is freed in the background, and slowed whatever ran next.
  round(sed, sedTimes, "sed",
        [&] { bench::shell("sed -i '1s/^\\xEF\\xBB\\xBF//' '" + sed.string() + "'"); });
  ok = ok && bench::sameAfter(original, 3, sed);
  const double e = bench::median(engineTimes), u = bench::median(durableTimes),
               b = bench::median(bareTimes), d = bench::median(ddTimes),
               f = bench::median(ddSyncTimes), s = bench::median(sedTimes);
  std::printf("file of %llu MiB, mark removed in place (medians of %d rounds, sed 1)\n",
              static_cast<unsigned long long>(mib), rounds);
  std::printf("  bomcut engine  %7.3f s   engine / dd   = %.2fx\n", e, e / d);
  std::printf("  --durable      %7.3f s   durable / dd  = %.2fx, / dd conv=fsync = %.2fx\n", u,
              u / d, u / f);
  std::printf("  no record      %7.3f s   bare / dd     = %.2fx\n", b, b / d);
  std::printf("  dd + truncate  %7.3f s\n", d);
  std::printf("  dd conv=fsync  %7.3f s\n", f);
  std::printf("  sed -i         %7.3f s   sed / engine  = %.2fx\n", s, s / e);
  std::printf("  results identical to the original less its mark: %s\n", ok ? "yes" : "NO");
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
