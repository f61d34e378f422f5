// Adding the mark to one large file in place: the engine against dd rewriting the same file in
// place (every byte read once and written once, the least any in-place rewrite does) and
// sed -i, on identical copies, each result checked byte for byte. Figures are medians of rounds
// run side by side, each on a fresh copy. One file for each kind of text: ASCII, Cyrillic, CJK,
// emoji and all of them mixed; for each, also what the UTF-8 check alone costs on those bytes
// in memory, as a share of the add.
//   add_benchmark [FOLDER] [SIZE_MIB] [ROUNDS] [KINDS, comma-separated]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "bench_support.h"
#include "engine/bom_probe.h"
#include "engine/utf8_text.h"

namespace fs = std::filesystem;

namespace {

bool beginsWithMark(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[3] = {};
  in.read(head, 3);
  return in.gcount() == 3 && head[0] == '\xEF' && head[1] == '\xBB' && head[2] == '\xBF';
}

// A block of whole lines of the kind of text, about 1 MiB, ending where a character ends.
std::string textBlock(const std::string& kind) {
  const std::vector<std::string> words =
      kind == "cyrillic" ? std::vector<std::string>{"строка", "текста", "файл", "метка", "в"}
      : kind == "cjk"    ? std::vector<std::string>{"文字", "行", "ファイル", "印を", "付ける"}
      : kind == "emoji"  ? std::vector<std::string>{"😀", "🚀🌍", "👍", "🎉✨", "🐍"}
      : kind == "mixed"  ? std::vector<std::string>{"line", "строка", "文字", "😀", "é", "text"}
                         : std::vector<std::string>{"line", "of", "text", "a", "mark"};
  std::string block;
  std::uint64_t state = 88172645463325252ull;
  while (block.size() < (1u << 20)) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    block += words[state % words.size()];
    block += state % 11 == 0 ? '\n' : ' ';
  }
  return block;
}

bool addKind(const fs::path& folder, const std::string& kind, std::uint64_t mib, int rounds) {
  fs::create_directories(folder);
  const fs::path original = folder / "original.txt";
  const fs::path engine = folder / "engine.txt", dd = folder / "dd.txt", sed = folder / "sed.txt";
  const std::string block = textBlock(kind);
  {
    std::ofstream out(original, std::ios::binary | std::ios::trunc);
    for (std::uint64_t i = 0; i < mib; ++i) out.write(block.data(), std::streamsize(block.size()));
  }
  // The check alone, on the same bytes from memory, fed as the add feeds them.
  std::vector<double> checkTimes;
  for (int r = 0; r < rounds; ++r) {
    checkTimes.push_back(bench::timeIt([&] {
      engine::Utf8TextCheck check;
      for (std::uint64_t i = 0; i < mib; ++i) {
        check.feed(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
      }
      if (!check.whole()) std::exit(1);
    }));
  }

  std::vector<double> engineTimes, ddTimes, sedTimes;
  bool ok = true;
  std::fprintf(stderr, "  %s\n", kind.c_str());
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
               s = bench::median(sedTimes), c = bench::median(checkTimes);
  // The goals: the add within 1.15x dd, the check within 5 % of it.
  std::printf("  %-9s %7.3fs %7.3fs %7.3fs %9.2fx %10.2fx %12.1f %%  %s %s%s\n", kind.c_str(), e,
              d, s, e / d, s / e, 100 * c / e, e <= 1.15 * d ? "met" : "MISSED",
              c <= 0.05 * e ? "met" : "MISSED", ok ? "" : "  (results differ)");
  std::fflush(stdout);
  fs::remove_all(folder);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bomcut-bench";
  const std::uint64_t mib = argc > 2 ? std::stoull(argv[2]) : 1024;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
  std::string kinds = argc > 4 ? argv[4] : "ascii,cyrillic,cjk,emoji,mixed";
  bool ok = true;
  std::printf("a file of %llu MiB for each kind of text, mark added in place (medians of %d "
              "rounds, sed %d)\n",
              static_cast<unsigned long long>(mib), rounds, std::min(rounds, 3));
  std::printf("  %-9s %8s %8s %8s %10s %11s %13s  %s\n", "text", "engine", "dd", "sed",
              "engine/dd", "sed/engine", "check/add", "goals (1.15x, 5 %)");
  for (std::size_t from = 0; from < kinds.size();) {
    const std::size_t comma = std::min(kinds.find(',', from), kinds.size());
    const std::string kind = kinds.substr(from, comma - from);
    from = comma + 1;
    ok = addKind(folder / kind, kind, mib, rounds) && ok;
  }
  std::printf("  results: the mark and then the original, byte for byte: %s\n", ok ? "yes" : "NO");
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
