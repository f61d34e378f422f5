// A --durable step of more than 4 MiB: its record keeps the second copy a whole block on, and a
// power cut at any write or flush of such a rewrite is repaired as one of smaller steps is.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "engine/repair.h"
#include "platform/fake_file_system.h"

// The record names its file by its full path, which Windows makes with the current drive.
#ifndef _WIN32
namespace {

using Bytes = std::vector<std::uint8_t>;
struct PowerCut {};

const platform::PathString kPath = BOMCUT_PATH("/data/large.csv");
// A page more than the 4 MiB that a record's two copies lay apart before: a second copy there
// would overlap the first.
constexpr std::uint32_t kBlock = (4u << 20) + 4096;

// Two steps and a bit, lines of varied length, so that no block is the next one moved.
Bytes text() {
  Bytes bytes;
  for (int line = 0; bytes.size() < 2 * std::size_t(kBlock) + 5000; ++line) {
    const std::string part = std::to_string(static_cast<long long>(line) * 7919 % 100003) + ";" +
                             std::string(line % 23, static_cast<char>('a' + line % 26)) + "\n";
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

int rewrite(platform::FakeFileSystem& fileSystem, bool add, int stop) {
  int seen = 0;
  fileSystem.onWriteOrFlush([&] {
    if (++seen == stop) throw PowerCut{};
  });
  engine::StripOptions options;
  options.keepRecord = true;
  options.durable = true;
  options.blockSize = kBlock;
  try {
    if (add) {
      engine::addFileBOM(fileSystem, platform::FileLocation(kPath), options);
    } else {
      engine::stripFileBOM(fileSystem, platform::FileLocation(kPath), options);
    }
  } catch (const PowerCut&) {
  }
  fileSystem.onWriteOrFlush({});
  return seen;
}

TEST(DurableSteps, ABlockLargerThanTheOldCopySpacingIsRepairedAfterAPowerCut) {
  const Bytes plain = text();
  Bytes marked(plain.size() + 3);
  marked[0] = 0xEF;
  marked[1] = 0xBB;
  marked[2] = 0xBF;
  std::copy(plain.begin(), plain.end(), marked.begin() + 3);
  for (const bool add : {false, true}) {
    const Bytes& original = add ? plain : marked;
    const Bytes& result = add ? marked : plain;
    platform::FakeFileSystem counting;
    counting.addFile(kPath, original);
    const int steps = rewrite(counting, add, 0);
    ASSERT_TRUE(counting.content(kPath) == result);
    for (int stop = 1; stop <= steps; ++stop) {
      // Of the writes since the last flush, random halves are kept, sector by sector.
      {
        platform::FakeFileSystem fileSystem;
        fileSystem.addFile(kPath, original);
        rewrite(fileSystem, add, stop);
        std::mt19937_64 random(static_cast<unsigned>(stop));
        fileSystem.powerCut(&random);
        const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
        const Bytes& repaired = fileSystem.content(kPath);
        ASSERT_TRUE(repaired == original || repaired == result)
            << (add ? "add" : "strip") << ", stopped at " << stop << " of " << steps << ": "
            << (reports.empty() ? std::string("nothing repaired") : reports.front().detail);
      }
    }
  }
}

}  // namespace
#endif
