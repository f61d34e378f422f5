// A walk that opens and lists folders ahead on other threads is the same walk: the same calls
// of the host, in the same order, whatever the threads do meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "search/folder_search.h"
#include "test_files.h"

namespace {

using platform::PathString;

// Every call of the host, in order; folders named "skip..." are passed over, and after
// stopAfter files a stop is asked for.
class TranscriptHost : public search::SearchHost {
 public:
  TranscriptHost(PathString root, long stopAfter = -1)
      : root_(std::move(root)), stopAfter_(stopAfter) {}
  void onFindFOlder(const PathString& folder) override {
    events.push_back("folder " + cut(folder));
  }
  void onFindFile(const platform::FileLocation& file) override {
    events.push_back("file " + cut(file.path) + " as " + file.name());
    if (--stopAfter_ == 0) stop = true;
  }
  void expectFile(const platform::FileLocation& file) override {
    events.push_back("expect " + cut(file.path));
  }
  bool entersFolder(const PathString& folder) override {
    events.push_back("enters? " + cut(folder));
    return platform::lastPart(folder).rfind("skip", 0) != 0;
  }
  bool entersOpenedFolder(const platform::Folder& folder) override {
    events.push_back("opened " + cut(folder.Path()));
    return true;
  }
  void onUnreadableFolder(const PathString& folder, const platform::SystemError&) override {
    events.push_back("unreadable " + cut(folder));
  }

  std::vector<std::string> events;
  std::atomic<bool> stop{false};

 private:
  std::string cut(const PathString& path) const { return path.substr(root_.size()); }
  PathString root_;
  long stopAfter_;
};

// Wide and deep at once, with what the walk passes over, cannot read, or must not follow.
void makeTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  for (int top = 0; top < 12; ++top) {
    const fs::path folder = root / ("t" + std::to_string(top));
    for (int sub = 0; sub < 6; ++sub) {
      const fs::path below = folder / ("s" + std::to_string(sub)) / "deeper" / "deepest";
      fs::create_directories(below);
      std::ofstream(folder / ("s" + std::to_string(sub)) / "a.txt") << "a";
      std::ofstream(below / "b.txt") << "b";
    }
    fs::create_directories(folder / "skip-me" / "inside");
    std::ofstream(folder / "skip-me" / "inside" / "no.txt") << "no";
    std::ofstream(folder / "x.txt") << "x";
    fs::create_directory_symlink("../t0", folder / "link-to-t0");
  }
  fs::create_directories(root / "locked" / "in");
  ::chmod((root / "locked").c_str(), 0);
}

std::vector<std::string> transcript(const PathString& root, unsigned listAhead, long stopAfter) {
  TranscriptHost host(root, stopAfter);
  search::Steering steering;
  steering.stop = &host.stop;
  steering.listAhead = listAhead;
  EXPECT_TRUE(search::searchFiles(platform::sharedFileSystem(), root, "*", true, host, steering));
  return host.events;
}

TEST(ListAhead, TheWalkAndItsStopAreTheSameWithAnyNumberOfListers) {
  testing_support::TempFolder folder;
  makeTree(folder.path());
  const PathString root = folder.path().native();
  const std::vector<std::string> alone = transcript(root, 0, -1);
  ASSERT_GT(alone.size(), 12u * 6 * 8);
  // Where the system says so, a folder without permissions cannot be read.
  if (::geteuid() != 0) {
    EXPECT_NE(std::find(alone.begin(), alone.end(), "unreadable /locked"), alone.end());
  }
  for (const unsigned listers : {1u, 3u, 8u}) {
    // Rounds, so that the threads are at different places each time; each must match.
    for (int round = 0; round < 5; ++round) {
      EXPECT_EQ(transcript(root, listers, -1), alone) << listers << " listers";
    }
    // A stop comes while folders far ahead are being listed: the walk ends where it would.
    for (const long stopAfter : {1L, 7L, 100L}) {
      EXPECT_EQ(transcript(root, listers, stopAfter), transcript(root, 0, stopAfter))
          << listers << " listers, a stop after " << stopAfter << " files";
    }
  }
  ::chmod((folder.path() / "locked").c_str(), 0755);
}

// Wider than the results held ready at once: the listing ahead of the subfolders of each wide
// folder's first entries, which the walk needs before the wide folder's other entries, must not
// change the walk either.
TEST(ListAhead, AFolderWiderThanWhatIsHeldAheadIsWalkedAsByOneThread) {
  namespace fs = std::filesystem;
  testing_support::TempFolder folder;
  for (int wide = 0; wide < 300; ++wide) {
    const fs::path below = folder.path() / ("w" + std::to_string(wide));
    fs::create_directories(below / "a" / "deeper");
    fs::create_directories(below / "b");
    std::ofstream(below / "a" / "deeper" / "x.txt") << "x";
    if (wide % 3 == 0) std::ofstream(below / "y.txt") << "y";
  }
  const PathString root = folder.path().native();
  const std::vector<std::string> alone = transcript(root, 0, -1);
  ASSERT_GT(alone.size(), 300u * 5);
  for (const unsigned listers : {2u, 8u}) {
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(transcript(root, listers, -1), alone) << listers << " listers";
    }
    EXPECT_EQ(transcript(root, listers, 150), transcript(root, 0, 150)) << listers << " listers";
  }
}

}  // namespace
