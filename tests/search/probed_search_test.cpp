// A search whose walk runs ahead on a thread of its own and whose probes are dealt across
// folders is still the walk of searchFiles: the same steps, in the same order, each file with
// its own probe, through the folder it was found in, and a stop that ends it where it would.
#include "search/probed_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/fake_file_system.h"
#include "test_files.h"
#include "throwing_file_system.h"

namespace {

namespace fs = std::filesystem;
using platform::PathString;
using testing_support::TempFolder;

std::string utf8(const PathString& path) {
  const std::u8string text = fs::path(path).generic_u8string();
  return std::string(text.begin(), text.end());
}

const testing_support::Bytes kMarked = {0xEF, 0xBB, 0xBF, 'x'};
const testing_support::Bytes kPlain = {'x'};

// Every step handed on, relative to the root, with what the probe found; files whose names
// begin with "skip" are not wanted, and after stopAfter files a stop is asked for.
class Transcript : public search::ProbedSearchHost {
 public:
  Transcript(PathString root, long stopAfter = -1)
      : root_(std::move(root)), stopAfter_(stopAfter) {}
  void onFindFOlder(const PathString& folder) override {
    events.push_back("folder " + cut(folder));
  }
  void onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) override {
    events.push_back("file " + cut(file.path) +
                     (probe.error                  ? " failed"
                      : engine::isBOM(probe.bytes) ? " marked"
                                                   : " plain"));
    if (throwIn == file.path) throw std::runtime_error("the host fails");
    if (--stopAfter_ == 0) stop = true;
  }
  void onUnreadableFolder(const PathString& folder, const platform::SystemError&) override {
    events.push_back("unreadable " + cut(folder));
  }
  bool wantsFile(const platform::FileLocation& file) const override {
    if (beforeProbe) beforeProbe(file);
    static const PathString skip = BOMCUT_PATH("skip");
    const PathString name = file.name();
    return name.size() < skip.size() || !std::equal(skip.begin(), skip.end(), name.begin());
  }

  std::vector<std::string> events;
  std::atomic<bool> stop{false};
  PathString throwIn;  // the file whose offer fails
  // Runs on the walk's thread as each file is found, before its probe.
  std::function<void(const platform::FileLocation&)> beforeProbe;

 private:
  std::string cut(const PathString& path) const { return utf8(path.substr(root_.size())); }
  PathString root_;
  long stopAfter_;
};

// The same steps from searchFiles, each file probed as it is offered, on one thread.
class Serial : public search::SearchHost {
 public:
  explicit Serial(Transcript& host,
                  platform::FileSystemObject& fileSystem = platform::sharedFileSystem())
      : host_(host), fileSystem_(fileSystem) {}
  void onFindFOlder(const PathString& folder) override { host_.onFindFOlder(folder); }
  void onFindFile(const platform::FileLocation& file) override {
    if (!host_.wantsFile(file)) return;
    host_.onProbedFile(file, engine::probeFoundFile(fileSystem_, file));
  }
  void onUnreadableFolder(const PathString& folder, const platform::SystemError& error) override {
    host_.onUnreadableFolder(folder, error);
  }

 private:
  Transcript& host_;
  platform::FileSystemObject& fileSystem_;
};

// Wide and deep enough that the walk hands over many batches, with files of many folders in
// one batch and folders without files between them.
void makeTree(const TempFolder& folder) {
  for (int top = 0; top < 6; ++top) {
    const std::string t = "t" + std::to_string(top) + "/";
    for (int i = 0; i < 40; ++i) {
      folder.write(t + "f" + std::to_string(i) + ".txt", i % 7 == 0 ? kMarked : kPlain);
    }
    folder.write(t + "skip-me.txt", kMarked);
    for (int sub = 0; sub < 4; ++sub) {
      const std::string s = t + "s" + std::to_string(sub) + "/";
      folder.makeFolder(s + "empty");
      for (int i = 0; i < 25; ++i) {
        folder.write(s + "deeper/g" + std::to_string(i) + ".txt", i % 5 == 0 ? kMarked : kPlain);
      }
    }
  }
#ifndef _WIN32
  folder.write("locked/in/a.txt", kMarked);
  ::chmod(folder.at("locked").c_str(), 0);
#endif
}

std::vector<std::string> serial(const PathString& root, long stopAfter = -1) {
  Transcript host(root, stopAfter);
  Serial serial(host);
  EXPECT_TRUE(search::searchFiles(platform::sharedFileSystem(), root, BOMCUT_PATH("*"), true,
                                  serial, {&host.stop, {}}));
  return host.events;
}

std::vector<std::string> probed(const PathString& root, unsigned threads, long stopAfter = -1) {
  Transcript host(root, stopAfter);
  EXPECT_TRUE(search::searchAndProbe(platform::sharedFileSystem(), root, BOMCUT_PATH("*"), true,
                                     host, {&host.stop, {}}, threads));
  return host.events;
}

class ProbedSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    makeTree(folder);
    root = folder.path().native();
  }
  void TearDown() override {
#ifndef _WIN32
    ::chmod(folder.at("locked").c_str(), 0755);
#endif
  }
  TempFolder folder;
  PathString root;
};

TEST_F(ProbedSearch, TakesTheWalksStepsInItsOrderAndItsStopWhereTheWalkWouldStop) {
  const std::vector<std::string> alone = serial(root);
  ASSERT_GT(alone.size(), 6u * (40 + 4 * 27));
  for (const unsigned threads : {1u, 3u, 0u}) {
    // Rounds, so that the threads are at different places each time; each must match.
    for (int round = 0; round < 4; ++round) {
      EXPECT_EQ(probed(root, threads), alone) << threads << " probing threads";
    }
    // A stop while the walk and the probes are far ahead: nothing after it is handed on.
    for (const long stopAfter : {1L, 41L, 300L}) {
      EXPECT_EQ(probed(root, threads, stopAfter), serial(root, stopAfter))
          << threads << " probing threads, a stop after " << stopAfter << " files";
    }
  }
}

// A failure met anywhere (the host, no memory at a call of the walk, the listing ahead or a
// probe) ends the search at the step where it is met, and comes back as a value: what was
// handed on is the steps of the whole search up to there, and nothing after it.
TEST_F(ProbedSearch, AFailureEndsTheSearchWhereItIsMetAndIsGivenBack) {
  const std::vector<std::string> whole = serial(root);
  const auto isPrefix = [&](const std::vector<std::string>& events) {
    return events.size() < whole.size() && std::equal(events.begin(), events.end(), whole.begin());
  };
  for (const unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(std::to_string(threads) + " probing threads");
    Transcript host(root);
    host.throwIn = folder.at("t2/f17.txt");
    const search::SearchResult result = search::searchAndProbe(
        platform::sharedFileSystem(), root, BOMCUT_PATH("*"), true, host, {}, threads);
    EXPECT_TRUE(result.found);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->reason(), "the host fails");
    ASSERT_TRUE(isPrefix(host.events));
    EXPECT_NE(host.events.back().find("t2/f17.txt"), std::string::npos) << host.events.back();
  }

  using Call = testing_support::ThrowingFileSystem::Call;
  const struct {
    Call call;
    int at;
  } faults[] = {
      {Call::OpenSubFolder, 1},   {Call::OpenSubFolder, 9},    {Call::FindFirstIn, 1},
      {Call::FindFirstIn, 20},    {Call::FindNext, 3},         {Call::FindNext, 500},
      {Call::SubFolderNames, 12}, {Call::OpenFileForProbe, 1}, {Call::OpenFileForProbe, 400}};
  for (const auto& fault : faults) {
    for (const unsigned threads : {1u, 0u}) {
      for (const unsigned listers : {0u, 2u}) {
        SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(fault.call)) + ", call " +
                     std::to_string(fault.at) + ", " + std::to_string(threads) +
                     " probing threads, " + std::to_string(listers) + " listing ahead");
        testing_support::ThrowingFileSystem throwing(platform::sharedFileSystem(), fault.call,
                                                     fault.at);
        Transcript host(root);
        search::Steering steering;
        steering.listAhead = listers;
        const search::SearchResult result =
            search::searchAndProbe(throwing, root, BOMCUT_PATH("*"), true, host, steering, threads);
        ASSERT_TRUE(throwing.struck());
        EXPECT_TRUE(result.found);
        ASSERT_TRUE(result.failure);
        EXPECT_TRUE(result.failure->outOfMemory);
        EXPECT_TRUE(isPrefix(host.events)) << host.events.size() << " of " << whole.size();
        if (listers == 0 && fault.call != Call::OpenFileForProbe) {
          // The walk's own calls come in its order: the search ends where one thread's would.
          testing_support::ThrowingFileSystem again(platform::sharedFileSystem(), fault.call,
                                                    fault.at);
          Transcript alone(root);
          Serial walk(alone, again);
          const search::SearchResult serialResult =
              search::searchFiles(again, root, BOMCUT_PATH("*"), true, walk);
          ASSERT_TRUE(serialResult.failure);
          EXPECT_EQ(host.events, alone.events);
        }
      }
    }
  }
}

// What the walk found is what is probed, whatever happens to its path before the probe: the
// folder renamed and another put in its place, or the file swapped for a link.
TEST(ProbedSearchSwaps, EachFileIsProbedInTheFolderItWasFoundInAndNeverThroughALink) {
  TempFolder folder;
  folder.write("walked/held/a.txt", kPlain);
  folder.write("walked/swapped/b.txt", kPlain);
  const PathString outside = folder.write("outside.txt", kMarked);
  const fs::path walked = folder.path() / "walked";
  Transcript host(walked.native());
  bool linked = false;
  host.beforeProbe = [&](const platform::FileLocation& file) {
    const fs::path path(file.path);
    if (path.filename() == "a.txt") {
      // Windows refuses to rename a folder held open; the file then stays as it was.
      std::error_code error;
      fs::rename(walked / "held", walked / "held-before", error);
      if (!error) folder.write("walked/held/a.txt", kMarked);
    } else if (path.filename() == "b.txt") {
      fs::remove(path);
      std::error_code error;
      fs::create_symlink(outside, path, error);
      linked = !error;
    }
  };
  ASSERT_TRUE(search::searchAndProbe(platform::sharedFileSystem(), walked.native(),
                                     BOMCUT_PATH("*.txt"), true, host));
  EXPECT_NE(std::find(host.events.begin(), host.events.end(), "file /held/a.txt plain"),
            host.events.end());
  if (linked) {
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "file /swapped/b.txt failed"),
              host.events.end());
  }
  for (const std::string& event : host.events) EXPECT_EQ(event.find("marked"), std::string::npos);
}

// A file not wanted is never opened; a folder that is not there gives false and nothing.
TEST(ProbedSearchFake, OnlyWantedFilesAreOpenedAndAMissingFolderGivesNothing) {
  platform::FakeFileSystem fake;
  const PathString root = fs::path("/fake").make_preferred().native();
  fake.addFolder(root);
  fake.addFile(fake.BuildPath(root, BOMCUT_PATH("a.txt")), {0xEF, 0xBB, 0xBF});
  fake.addFile(fake.BuildPath(root, BOMCUT_PATH("skip.txt")), {0xEF, 0xBB, 0xBF});
  fake.addFile(fake.BuildPath(root, BOMCUT_PATH("c.txt")), {'c'});
  Transcript host(root);
  ASSERT_TRUE(search::searchAndProbe(fake, root, BOMCUT_PATH("*"), true, host));
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"folder ", "file /a.txt marked", "file /c.txt plain"}));
  EXPECT_EQ(fake.calls(platform::FakeFileSystem::Operation::OpenForReading), 2);
  Transcript none(root);
  EXPECT_FALSE(search::searchAndProbe(fake, fake.BuildPath(root, BOMCUT_PATH("missing")),
                                      BOMCUT_PATH("*"), true, none));
  EXPECT_TRUE(none.events.empty());
}

}  // namespace
