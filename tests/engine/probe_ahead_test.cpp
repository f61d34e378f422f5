#include "engine/probe_ahead.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/bom_probe.h"
#include "test_files.h"

namespace {

using platform::PathString;
using testing_support::TempFolder;

// Files of which every third carries the mark; some are empty or shorter than the mark.
struct Files {
  explicit Files(int count) {
    for (int i = 0; i < count; ++i) {
      testing_support::Bytes content;
      if (i % 3 == 0) content = {0xEF, 0xBB, 0xBF};
      if (i % 7 == 1) content = {0xEF, 0xBB};
      if (i % 5 != 4) content.push_back('x');
      paths.push_back(folder.write("f" + std::to_string(i) + ".txt", content));
    }
  }
  TempFolder folder;
  std::vector<PathString> paths;
};

// The answers are hasFileBOM's, whichever files are asked about and however many threads
// probe: all, every other (the rest dropped unasked), ones never expected, after a clear.
TEST(ProbeAhead, AnswersAsHasFileBomDoesWhateverIsAskedAndHowever) {
  Files files(120);
  for (unsigned threads : {1u, 3u, 0u}) {
    for (int step : {1, 2, 7}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", every " + std::to_string(step));
      engine::ProbeAhead probes(threads);
      for (const PathString& path : files.paths) probes.expect(path);
      for (std::size_t i = 0; i < files.paths.size(); i += step) {
        EXPECT_EQ(probes.hasFileBOM(files.paths[i]), i % 3 == 0 && i % 7 != 1) << i;
      }
      const PathString never = files.folder.write("never.txt", {0xEF, 0xBB, 0xBF, 'n'});
      EXPECT_TRUE(probes.hasFileBOM(never));
      probes.expect(files.paths[0]);
      probes.clear();
      EXPECT_TRUE(probes.hasFileBOM(files.paths[0]));
    }
  }
}

TEST(ProbeAhead, AMissingFileIsNoMarkAndNothingWaitsOnItsEnd) {
  TempFolder folder;
  engine::ProbeAhead probes(2);
  const PathString missing = folder.at("missing.txt");
  probes.expect(missing);
  EXPECT_FALSE(probes.hasFileBOM(missing));
  // Work left unasked when the object goes is dropped, not waited for to the last file.
  Files files(300);
  for (const PathString& path : files.paths) probes.expect(path);
}

}  // namespace
