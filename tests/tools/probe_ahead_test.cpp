#include "probe_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// The answers are hasFileBOM's for regular files, whichever files are asked about and however many
// threads probe: all, every other (the rest dropped unasked), ones never expected, after a clear.
TEST(ProbeAhead, AnswersAsHasFileBomDoesWhateverIsAskedAndHowever) {
  Files files(120);
  for (unsigned threads : {1u, 3u, 0u}) {
    for (int step : {1, 2, 7}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", every " + std::to_string(step));
      tools::ProbeAhead probes(platform::sharedFileSystem(), threads);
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

// Files found in a walk are probed through the folder the walk holds, and come back with the
// same answers; on POSIX also after the folder is renamed and another put under its old name
// (Windows lets nobody rename a folder while it is held).
TEST(ProbeAhead, FilesInAHeldFolderAreProbedThroughIt) {
  Files files(60);
  platform::SystemError error;
  const auto held = platform::sharedFileSystem().OpenFolder(files.folder.path().native(), error);
  ASSERT_TRUE(held) << error.message;
  std::vector<platform::FileLocation> located;
  for (const PathString& path : files.paths) {
    const std::size_t name = path.size() - files.folder.path().native().size() - 1;
    located.emplace_back(path, held->handle(), name);
  }
#ifndef _WIN32
  const std::filesystem::path moved = files.folder.path().native() + BOMCUT_PATH(".moved");
  std::filesystem::rename(files.folder.path(), moved);
  std::filesystem::create_directory(files.folder.path());  // empty: a probe by path finds nothing
#endif
  for (unsigned threads : {1u, 0u}) {
    tools::ProbeAhead probes(platform::sharedFileSystem(), threads);
    for (const auto& file : located) probes.expect(file);
    for (std::size_t i = 0; i < located.size(); ++i) {
      EXPECT_EQ(probes.hasFileBOM(located[i]), i % 3 == 0 && i % 7 != 1) << i;
    }
  }
#ifndef _WIN32
  std::filesystem::remove(files.folder.path());
  std::filesystem::rename(moved, files.folder.path());
#endif
}

#ifndef _WIN32
// A walk never follows a link, so neither does its probe: a link to a marked file, expected or
// not, is no marked file. A marked file comes with how it stands, as a look at it by its handle
// says, so that its rewrite can be held to the very file that was listed.
TEST(ProbeAhead, ALinkIsNoMarkedFileAndAMarkedFileComesWithItsState) {
  TempFolder folder;
  const PathString marked = folder.write("marked.txt", {0xEF, 0xBB, 0xBF, 'm'});
  const PathString link = folder.at("link.txt");
  std::filesystem::create_symlink(marked, link);
  for (bool expected : {true, false}) {
    SCOPED_TRACE(expected ? "expected" : "not expected");
    tools::ProbeAhead probes(platform::sharedFileSystem(), 2);
    if (expected) {
      probes.expect(link);
      probes.expect(marked);
    }
    const engine::FileProbe throughLink = probes.probe(platform::FileLocation(link));
    EXPECT_FALSE(!throughLink.error && engine::isBOM(throughLink.bytes));
    const engine::FileProbe found = probes.probe(platform::FileLocation(marked));
    ASSERT_FALSE(found.error) << found.error->message;
    EXPECT_TRUE(engine::isBOM(found.bytes));
    const engine::FileProbe byHandle = engine::probeFile(
        platform::sharedFileSystem(), platform::FileLocation(marked), platform::LinkPolicy::Refuse);
    EXPECT_EQ(found.state, byHandle.state);
  }
}
#endif

TEST(ProbeAhead, AMissingFileIsNoMarkAndNothingWaitsOnItsEnd) {
  TempFolder folder;
  tools::ProbeAhead probes(platform::sharedFileSystem(), 2);
  const PathString missing = folder.at("missing.txt");
  probes.expect(missing);
  EXPECT_FALSE(probes.hasFileBOM(missing));
  // Work left unasked when the object goes is dropped, not waited for to the last file.
  Files files(300);
  for (const PathString& path : files.paths) probes.expect(path);
}

}  // namespace
