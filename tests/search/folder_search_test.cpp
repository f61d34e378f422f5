#include "search/folder_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/bom_probe.h"
#include "probe_ahead.h"
#include "platform/fake_file_system.h"
#include "platform/pending_events.h"
#include "test_files.h"
#include "throwing_file_system.h"

namespace {

using platform::PathString;
using testing_support::TempFolder;

std::string utf8(const PathString& path) {
  const std::u8string text = std::filesystem::path(path).generic_u8string();
  return std::string(text.begin(), text.end());
}

// Writes what the search reports as "folder X" and "file X", with X relative to a root, so
// that expectations read like the tree they describe.
class RecordingHost : public search::SearchHost {
 public:
  explicit RecordingHost(PathString root) : root_(std::move(root)) {}

  void onFindFOlder(const PathString& folder) override {
    events.push_back("folder " + relative(folder));
  }
  void onFindFile(const platform::FileLocation& file) override {
    events.push_back("file " + relative(file.path));
    if (onFile) onFile(file.path);
  }
  void expectFile(const platform::FileLocation& file) override {
    expected.push_back("file " + relative(file.path));
  }

  std::vector<std::string> events;
  std::vector<std::string> expected;  // what expectFile announced, in order
  std::function<void(const PathString&)> onFile;

 private:
  std::string relative(const PathString& path) const {
    if (root_.empty()) return utf8(path);
    PathString rest = path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
    if (!rest.empty() && platform::isPathSeparator(rest.front())) rest.erase(0, 1);
    return rest.empty() ? std::string(".") : utf8(rest);
  }
  PathString root_;
};

PathString native(const std::string& generic) {
  PathString path = std::filesystem::path(generic).make_preferred().native();
  return path;
}

// A fake tree under /fake (\fake on Windows), with the given files and folders; a trailing
// slash makes a folder.
struct FakeTree {
  explicit FakeTree(std::initializer_list<const char*> entries) {
    fake.addFolder(root);
    for (const char* entry : entries) {
      std::string text = entry;
      if (text.back() == '/') {
        fake.addFolder(fake.BuildPath(root, native(text.substr(0, text.size() - 1))));
      } else {
        fake.addFile(fake.BuildPath(root, native(text)), {0xEF, 0xBB, 0xBF});
      }
    }
  }
  PathString at(const std::string& generic) { return fake.BuildPath(root, native(generic)); }

  PathString root = native("/fake");
  platform::FakeFileSystem fake;
};

using Events = std::vector<std::string>;

TEST(SearchFiles, WalksDepthFirstInPreOrder) {
  FakeTree tree{"a.txt", "B/b.txt", "C/c.txt", "B/D/d.txt", "x.doc"};
  RecordingHost host(tree.root);
  EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host));
  EXPECT_EQ(host.events, (Events{"folder .", "file a.txt", "folder B", "file B/b.txt", "folder B/D",
                                 "file B/D/d.txt", "folder C", "file C/c.txt"}));
}

TEST(SearchFiles, WithoutSubfoldersOnlyTheStartFolder) {
  FakeTree tree{"a.txt", "B/b.txt"};
  RecordingHost host(tree.root);
  EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), false, host));
  EXPECT_EQ(host.events, (Events{"folder .", "file a.txt"}));
}

TEST(SearchFiles, FolderWithoutMatchIsReportedAndItsSubfoldersSearched) {
  FakeTree tree{"a.doc", "B/b.txt"};
  RecordingHost host(tree.root);
  EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host));
  EXPECT_EQ(host.events, (Events{"folder .", "folder B", "file B/b.txt"}));
}

TEST(SearchFiles, MatchingFoldersAndDotEntriesAreNeverOffered) {
  for (const PathString& mask : {PathString(BOMCUT_PATH("*")), PathString(BOMCUT_PATH("*.*")),
                                 PathString(BOMCUT_PATH("*.txt"))}) {
    FakeTree tree{"a.txt", "notes.txt/b.txt"};
    RecordingHost host(tree.root);
    EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, mask, true, host));
    EXPECT_EQ(host.events,
              (Events{"folder .", "file a.txt", "folder notes.txt", "file notes.txt/b.txt"}));
  }
}

TEST(SearchFiles, NotAFolderGivesFalseAndReportsNothing) {
  FakeTree tree{"a.txt"};
  for (const PathString& path : {tree.at("a.txt"), tree.at("missing"), PathString()}) {
    RecordingHost host(tree.root);
    EXPECT_FALSE(search::searchFiles(tree.fake, path, BOMCUT_PATH("*"), true, host));
    EXPECT_TRUE(host.events.empty());
  }
}

TEST(SearchFiles, StopAtAnEntryEndsTheSearchAfterThatEntry) {
  FakeTree tree{"a1.txt", "a2.txt", "a3.txt", "B/b.txt"};
  RecordingHost host(tree.root);
  std::atomic<bool> stop{false};
  host.onFile = [&](const PathString& file) {
    if (file == tree.at("a2.txt")) stop = true;
  };
  EXPECT_TRUE(
      search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host, {&stop, {}}));
  EXPECT_EQ(host.events, (Events{"folder .", "file a1.txt", "file a2.txt"}));
  EXPECT_TRUE(stop) << "the walk never clears a stop";
  EXPECT_EQ(tree.fake.openEnumerations(), 0);
}

// A host may begin on a file early only if every file comes announced, in the order of the
// offers. Entries the listing cannot tell (here, all: the fake does not say) are announced too,
// and a folder among them is then not offered.
TEST(SearchFiles, EveryFileOfferedWasExpectedBeforeInTheSameOrder) {
  FakeTree tree{"B/b.txt", "B/C.txt/", "z.txt"};
  for (int i = 0; i < 150; ++i) {
    tree.fake.addFile(tree.at("f" + std::to_string(1000 + i) + ".txt"), {0xEF, 0xBB, 0xBF});
  }
  RecordingHost host(tree.root);
  std::size_t offered = 0, cursor = 0;
  host.onFile = [&](const PathString&) {
    const std::string& offer = host.events.back();
    while (cursor < host.expected.size() && host.expected[cursor] != offer) ++cursor;
    ASSERT_LT(cursor, host.expected.size()) << offer << " offered without being expected first";
    ++cursor;
    ++offered;
  };
  EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host));
  EXPECT_EQ(offered, 152u);
  EXPECT_EQ(host.expected.size(), 153u);  // the folder B/C.txt was announced, never offered
}

// A cloud file kept online only is offered as its listing says it is, with no question of its
// own, and the window's probes of the walk's files never open it (that would download all of
// it): they count it instead, whether the listing tells kinds or each entry is asked about.
TEST(SearchFiles, FilesKeptOnlineOnlyAreOfferedAsSuchAndNeverOpened) {
  FakeTree tree{"a.txt", "cloud.txt", "B/deep.txt", "B/local.txt"};
  tree.fake.setOnlineOnly(tree.at("cloud.txt"), true);
  tree.fake.setOnlineOnly(tree.at("B/deep.txt"), true);
  class ProbingHost : public RecordingHost {
   public:
    ProbingHost(const PathString& root, tools::ProbeAhead& probes)
        : RecordingHost(root), probes_(probes) {}
    void expectFile(const platform::FileLocation& file) override { probes_.expect(file); }
    void onFindFile(const platform::FileLocation& file) override {
      RecordingHost::onFindFile(file);
      events.back() += file.onlineOnly ? " online only" : "";
      if (probes_.hasFileBOM(file)) events.back() += " marked";
    }

   private:
    tools::ProbeAhead& probes_;
  };
  for (bool tellsKinds : {true, false}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + (tellsKinds ? " threads, kinds told" : " threads"));
      tree.fake.setListingTellsKinds(tellsKinds);
      tools::ProbeAhead probes(tree.fake, threads);
      ProbingHost host(tree.root, probes);
      EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host));
      EXPECT_EQ(host.events,
                (Events{"folder .", "file a.txt marked", "file cloud.txt online only", "folder B",
                        "file B/deep.txt online only", "file B/local.txt marked"}));
      EXPECT_EQ(probes.takeOnlineOnly(), 2u);
      EXPECT_EQ(probes.takeOnlineOnly(), 0u);
      EXPECT_EQ(tree.fake.onlineOnlyOpens(), 0);
    }
  }
}

TEST(SearchFiles, StopInASubfolderEndsEveryLevel) {
  FakeTree tree{"a.txt", "B/b1.txt", "B/b2.txt", "B/E/e.txt", "C/c.txt", "z.txt"};
  RecordingHost host(tree.root);
  std::atomic<bool> stop{false};
  host.onFile = [&](const PathString& file) {
    if (file == tree.at("B/b1.txt")) stop = true;
  };
  EXPECT_TRUE(
      search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host, {&stop, {}}));
  EXPECT_EQ(host.events,
            (Events{"folder .", "file a.txt", "file z.txt", "folder B", "file B/b1.txt"}));
  EXPECT_EQ(tree.fake.openEnumerations(), 0);
}

TEST(SearchFiles, UnreadableFolderIsReportedContributesNothingAndSiblingsGoOn) {
  FakeTree tree{"A/a.txt", "B/b.txt", "B/D/d.txt", "C/c.txt"};
  tree.fake.makeUnreadable(tree.at("B"));
  RecordingHost host(tree.root);
  EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host));
  EXPECT_EQ(host.events, (Events{"folder .", "folder A", "file A/a.txt", "folder B", "folder C",
                                 "file C/c.txt"}));
}

TEST(SearchFiles, HoldsOneEnumerationPerLevelAndClosesThemAll) {
  FakeTree tree{"a.txt", "B/b.txt", "B/C/c.txt", "B/C/D/d.txt"};
  RecordingHost host(tree.root);
  EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*"), true, host));
  EXPECT_EQ(tree.fake.maxOpenEnumerations(), 4);
  EXPECT_EQ(tree.fake.openEnumerations(), 0);
}

TEST(SearchFiles, StepsOncePerEntryAndOncePerSubfolderAndNeverThroughTheGlobalPump) {
  FakeTree tree{"a.txt", "b.doc", "B/b.txt", "C/"};
  static int globalPumps = 0;
  globalPumps = 0;
  const auto previous = platform::setPendingEventsHandler([] { ++globalPumps; });
  int steps = 0;
  RecordingHost host(tree.root);
  EXPECT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*"), true, host,
                                  {nullptr, [&] { ++steps; }}));
  platform::setPendingEventsHandler(previous);
  // Root: ".", "..", a.txt, b.doc, B, C; B: ".", "..", b.txt; C: ".", ".."; and B and C.
  EXPECT_EQ(steps, 6 + 3 + 2 + 2);
  EXPECT_EQ(globalPumps, 0);
}

// A stop set from another thread, as a window's or a console's handler may set it, ends the
// walk at its next step. The other thread sets it in the middle of the first offer and waits
// for the walk to go on, so the stop is in place before the second step whatever the timing.
TEST(SearchFiles, StopFromAnotherThreadEndsTheWalkAtTheNextStep) {
  FakeTree tree{"a1.txt", "a2.txt", "a3.txt", "B/b.txt"};
  RecordingHost host(tree.root);
  std::atomic<bool> stop{false};
  host.onFile = [&](const PathString&) {
    if (host.events.size() == 2) std::thread([&] { stop = true; }).join();
  };
  EXPECT_TRUE(
      search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host, {&stop, {}}));
  EXPECT_EQ(host.events, (Events{"folder .", "file a1.txt"}));
}

// A failure of no one folder's ends the whole walk where it is met, and comes back as a value:
// what was reported before it stands, and nothing after it is reported as if the walk had
// gone on. A step between entries that throws is such a failure, as is no memory left at any
// call into the file system, on the walk's thread or on a thread listing ahead of it.
TEST(SearchFiles, AFailureEndsTheWalkWhereItIsMetAndIsGivenBack) {
  FakeTree tree{"A/a1.txt", "A/a2.txt", "A/D/d.txt", "C/c.txt", "z.txt"};
  RecordingHost whole(tree.root);
  ASSERT_TRUE(search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, whole));

  RecordingHost host(tree.root);
  int steps = 0;
  const auto step = [&] {
    if (!host.events.empty() && host.events.back() == "folder A" && ++steps == 1) {
      throw std::runtime_error("a step failed");
    }
  };
  const search::SearchResult result =
      search::searchFiles(tree.fake, tree.root, BOMCUT_PATH("*.txt"), true, host, {nullptr, step});
  EXPECT_TRUE(result.found);
  ASSERT_TRUE(result.failure);
  EXPECT_FALSE(result.failure->outOfMemory);
  EXPECT_EQ(result.failure->reason(), "a step failed");
  EXPECT_EQ(host.events, (Events{"folder .", "file z.txt", "folder A"}));
  EXPECT_EQ(tree.fake.openEnumerations(), 0);

  using Call = testing_support::ThrowingFileSystem::Call;
  for (const Call call :
       {Call::OpenSubFolder, Call::FindFirstIn, Call::FindNext, Call::SubFolderNames}) {
    // Every call of that kind in turn, until the walk makes no more of them.
    for (int at = 1;; ++at) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", call " +
                   std::to_string(at));
      testing_support::ThrowingFileSystem throwing(tree.fake, call, at);
      RecordingHost faulted(tree.root);
      const search::SearchResult ended =
          search::searchFiles(throwing, tree.root, BOMCUT_PATH("*.txt"), true, faulted);
      EXPECT_EQ(tree.fake.openEnumerations(), 0);
      if (!throwing.struck()) {
        EXPECT_TRUE(ended);
        EXPECT_EQ(faulted.events, whole.events);
        EXPECT_GT(at, 1);
        break;
      }
      EXPECT_TRUE(ended.found);
      ASSERT_TRUE(ended.failure);
      EXPECT_TRUE(ended.failure->outOfMemory);
      EXPECT_EQ(ended.failure->reason(), "out of memory");
      // At the last listing's end, all may have been seen: the walk cannot know it.
      ASSERT_LE(faulted.events.size(), whole.events.size());
      EXPECT_TRUE(std::equal(faulted.events.begin(), faulted.events.end(), whole.events.begin()));
    }
  }
}

// The same on the real file system, with threads that open and list ahead of the walk: a
// failure met there in any order is met by the walk at its own step, and ends it there.
TEST(SearchFilesListingAhead, NoMemoryAtAnyCallEndsTheWalkAndIsGivenBack) {
  TempFolder folder;
  for (const char* file : {"a.txt", "B/b.txt", "B/D/d.txt", "B/D/F/f.txt", "C/c.txt", "E/e.txt"}) {
    folder.write(std::filesystem::u8path(file), {0xEF, 0xBB, 0xBF});
  }
  const PathString root = folder.path().native();
  platform::FileSystemObject& real = platform::sharedFileSystem();
  RecordingHost whole(root);
  ASSERT_TRUE(search::searchFiles(real, root, BOMCUT_PATH("*.txt"), true, whole));
  using Call = testing_support::ThrowingFileSystem::Call;
  for (const unsigned listers : {0u, 2u}) {
    for (const Call call :
         {Call::OpenSubFolder, Call::FindFirstIn, Call::FindNext, Call::SubFolderNames}) {
      for (int at = 1;; ++at) {
        SCOPED_TRACE(std::to_string(listers) + " listing ahead, call kind " +
                     std::to_string(static_cast<int>(call)) + ", call " + std::to_string(at));
        testing_support::ThrowingFileSystem throwing(real, call, at);
        RecordingHost faulted(root);
        search::Steering steering;
        steering.listAhead = listers;
        const search::SearchResult ended =
            search::searchFiles(throwing, root, BOMCUT_PATH("*.txt"), true, faulted, steering);
        if (!throwing.struck()) {
          EXPECT_TRUE(ended);
          EXPECT_EQ(faulted.events, whole.events);
          break;
        }
        EXPECT_TRUE(ended.found);
        ASSERT_TRUE(ended.failure);
        EXPECT_TRUE(ended.failure->outOfMemory);
        // At the last listing's end, all may have been seen: the walk cannot know it.
        ASSERT_LE(faulted.events.size(), whole.events.size());
        EXPECT_TRUE(std::equal(faulted.events.begin(), faulted.events.end(), whole.events.begin()));
      }
    }
  }
}

// The real file system: what only it can show.
class RealTree : public ::testing::Test {
 protected:
  void write(const std::string& generic) {
    folder.write(std::filesystem::u8path(generic), {0xEF, 0xBB, 0xBF, 'x'});
  }
  std::vector<std::string> sorted(std::vector<std::string> events) {
    std::sort(events.begin(), events.end());
    return events;
  }
  TempFolder folder;
};

TEST_F(RealTree, FindsMarkedFilesWithCyrillicNamesAndTheProbeOpensThem) {
  write("Папка/Привет.txt");
  write("Папка/вложенная/Мир.TXT");
  write("plain/readme.md");
  RecordingHost host(folder.path().native());
  std::vector<PathString> offered;
  host.onFile = [&](const PathString& file) { offered.push_back(file); };
  ASSERT_TRUE(search::searchFiles(platform::sharedFileSystem(), folder.path().native(),
                                  BOMCUT_PATH("*.txt"), true, host));

  auto expected = Events{"folder .", "folder plain", "folder Папка", "file Папка/Привет.txt",
                         "folder Папка/вложенная"};
#ifdef _WIN32
  expected.push_back("file Папка/вложенная/Мир.TXT");  // Windows masks ignore letter case
#endif
  EXPECT_EQ(sorted(host.events), sorted(expected));
  for (const PathString& file : offered) {
    EXPECT_TRUE(engine::hasFileBOM(platform::sharedFileSystem(), platform::FileLocation(file)));
  }
}

TEST_F(RealTree, StartFolderIsReportedInItsFullForm) {
  write("a.txt");
  RecordingHost host(PathString{});
  const PathString withSeparator = folder.path().native() + platform::kPathSeparator;
  EXPECT_TRUE(search::searchFiles(platform::sharedFileSystem(), withSeparator, BOMCUT_PATH("*.txt"),
                                  false, host));
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[1], "file " + utf8(folder.at("a.txt")));
}

TEST_F(RealTree, LinkCycleEnds) {
  PathString root = folder.path().native();
  if (const char* prepared = std::getenv("BOMCUT_LINK_CYCLE")) {
    root = std::filesystem::path(prepared).native();
  } else {
    write("sub/a.txt");
    std::error_code error;
    std::filesystem::create_directory_symlink(folder.path(), folder.path() / "sub" / "up", error);
    if (error) GTEST_SKIP() << "no folder links here: " << error.message();
  }
  RecordingHost host(root);
  EXPECT_TRUE(
      search::searchFiles(platform::sharedFileSystem(), root, BOMCUT_PATH("*.txt"), true, host));
  EXPECT_EQ(sorted(host.events), sorted(Events{"folder .", "folder sub", "file sub/a.txt"}));
}

// The search takes an entry's type from the listing where it can; what it offers must be what
// asking FileExists of every entry would offer. Folders and other kinds sort among files so that
// an answer taken for the wrong entry would show.
TEST_F(RealTree, TheListingsAnswerIsWhatFileExistsSays) {
  folder.makeFolder("a.txt");
  write("b.txt");
  folder.makeFolder("c.txt");
  write("d.txt");
  std::error_code error;
  std::filesystem::create_symlink(folder.path() / "b.txt", folder.path() / "e.txt", error);
  std::filesystem::create_symlink(folder.path() / "gone", folder.path() / "f.txt", error);
  std::filesystem::create_directory_symlink(folder.path() / "a.txt", folder.path() / "g.txt",
                                            error);
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(folder.at("h.txt").c_str(), 0600), 0);
#endif
  write("i.txt");

  RecordingHost host(folder.path().native());
  EXPECT_TRUE(search::searchFiles(platform::sharedFileSystem(), folder.path().native(),
                                  BOMCUT_PATH("*.txt"), false, host));
  Events expected{"folder ."};
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (platform::sharedFileSystem().FileExists(entry.path().native())) {
      expected.push_back("file " + utf8(entry.path().filename().native()));
    }
  }
  EXPECT_EQ(sorted(host.events), sorted(expected));
  EXPECT_GE(expected.size(), 4u);  // b, d and i at least
}

TEST_F(RealTree, PathsPastTheOldLimitWorkEndToEnd) {
  const PathString deep = testing_support::makeLongFolder(folder, 300);
  const PathString file = platform::joinPath(deep, BOMCUT_PATH("deep.txt"));
  testing_support::writeBytes(file, {0xEF, 0xBB, 0xBF, 'd'});
  RecordingHost host(folder.path().native());
  std::vector<PathString> offered;
  host.onFile = [&](const PathString& path) { offered.push_back(path); };
  EXPECT_TRUE(search::searchFiles(platform::sharedFileSystem(), folder.path().native(),
                                  BOMCUT_PATH("*.txt"), true, host));
  ASSERT_EQ(offered, std::vector<PathString>{file});
  EXPECT_EQ(
      engine::stripFileBOM(platform::sharedFileSystem(), platform::FileLocation(file)).outcome,
      engine::StripOutcome::Stripped);
  EXPECT_EQ(testing_support::readBytes(file), testing_support::Bytes{'d'});
}

}  // namespace
