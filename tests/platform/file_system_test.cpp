#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fake_file_system.h"
#include "platform/name_match.h"
#include "test_files.h"

namespace {

using platform::PathString;
using testing_support::TempFolder;

// The contract that every backend keeps, the fake included, so that a test on the fake runs
// what the platform's own does: each case runs on both.

using Bytes = std::vector<std::uint8_t>;

// The platform's backend, in a folder of the test's own.
class NativeBackend {
 public:
  static constexpr bool kFake = false;
  platform::FileSystemObject& fs() { return platform::sharedFileSystem(); }
  PathString at(const char* relative) const { return folder_.at(relative); }
  void file(const char* relative, const Bytes& bytes) { folder_.write(relative, bytes); }
  void makeFolder(const char* relative) { folder_.makeFolder(relative); }
  // False where this user may make no links (Wine, Windows without the right).
  bool link(const char* relative, const char* target, bool toFolder) {
    std::error_code error;
    const std::filesystem::path from(at(relative)), to(at(target));
    if (toFolder) {
      std::filesystem::create_directory_symlink(to, from, error);
    } else {
      std::filesystem::create_symlink(to, from, error);
    }
    return !error;
  }
  // As another program renames it; false when the platform refuses.
  bool rename(const char* from, const char* to) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(at(from)), std::filesystem::path(at(to)), error);
    return !error;
  }
  void remove(const char* relative) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(at(relative)), ignored);
  }

 private:
  TempFolder folder_;
};

// The fake, under a folder of its own, whose listing tells kinds as the platforms' do.
class FakeBackend {
 public:
  static constexpr bool kFake = true;
  FakeBackend() {
    fake_.setListingTellsKinds(true);
    fake_.addFolder(at(""));
  }
  platform::FileSystemObject& fs() { return fake_; }
  PathString at(const char* relative) const {
    PathString path = PathString(1, platform::kPathSeparator) + BOMCUT_PATH("fake");
    for (const char* c = relative; *c != 0; ++c) {
      if (c == relative) path += platform::kPathSeparator;
      path += *c == '/' ? platform::kPathSeparator : static_cast<platform::PathChar>(*c);
    }
    return path;
  }
  void file(const char* relative, const Bytes& bytes) { fake_.addFile(at(relative), bytes); }
  void makeFolder(const char* relative) { fake_.addFolder(at(relative)); }
  bool link(const char* relative, const char* target, bool /*toFolder*/) {
    fake_.addLink(at(relative), at(target));
    return true;
  }
  bool rename(const char* from, const char* to) {
    fake_.rename(at(from), at(to));
    return true;
  }
  void remove(const char* relative) { fake_.remove(at(relative)); }

 private:
  platform::FakeFileSystem fake_;
};

template <typename Backend>
class FileSystemContract : public testing::Test {
 protected:
  Backend backend;
  platform::FileSystemObject& fs = backend.fs();
};

using Backends = testing::Types<NativeBackend, FakeBackend>;
struct BackendNames {
  template <typename Backend>
  static std::string GetName(int) {
    return Backend::kFake ? "Fake" : "Native";
  }
};
TYPED_TEST_SUITE(FileSystemContract, Backends, BackendNames);

// What is under a path, asked without opening it: a file, a folder or nothing.
TYPED_TEST(FileSystemContract, TellsFilesFromFolders) {
  using platform::PathKind;
  auto& backend = this->backend;
  auto& fs = this->fs;
  backend.file("a.txt", {'a'});
  backend.makeFolder("notes.txt");
  const struct {
    PathString path;
    bool file, folder;
    PathKind kind;
  } cases[] = {{backend.at("a.txt"), true, false, PathKind::Other},
               {backend.at("notes.txt"), false, true, PathKind::Folder},
               {backend.at("missing"), false, false, PathKind::Nothing},
               {backend.at("missing/a.txt"), false, false, PathKind::Nothing},
               {PathString(), false, false, PathKind::Nothing}};
  for (const auto& c : cases) {
    const std::string name(c.path.begin(), c.path.end());
    EXPECT_EQ(fs.FileExists(c.path), c.file) << name;
    EXPECT_EQ(fs.FolderExists(c.path), c.folder) << name;
    EXPECT_EQ(fs.KindOf(c.path), c.kind) << name;
    EXPECT_FALSE(fs.NamesLink(c.path)) << name;
  }
}

// A link is followed to tell the kind of what it names, and not to tell that it is a link.
TYPED_TEST(FileSystemContract, ALinkIsFollowedToTellWhatItNames) {
  using platform::PathKind;
  auto& backend = this->backend;
  auto& fs = this->fs;
  backend.file("a.txt", {'a'});
  backend.makeFolder("notes.txt");
  if (!backend.link("file-link", "a.txt", false) || !backend.link("folder-link", "notes.txt", true)) {
    GTEST_SKIP() << "no links here";
  }
  backend.link("dangling", "missing", false);
  const struct {
    PathString path;
    bool file, folder;
    PathKind kind;
  } cases[] = {{backend.at("file-link"), true, false, PathKind::Other},
               {backend.at("folder-link"), false, true, PathKind::Folder},
               {backend.at("dangling"), false, false, PathKind::Nothing}};
  for (const auto& c : cases) {
    const std::string name(c.path.begin(), c.path.end());
    EXPECT_EQ(fs.FileExists(c.path), c.file) << name;
    EXPECT_EQ(fs.FolderExists(c.path), c.folder) << name;
    EXPECT_EQ(fs.KindOf(c.path), c.kind) << name;
    EXPECT_TRUE(fs.NamesLink(c.path)) << name;
  }
}

// What a walk lists and opens through a folder it holds is in that folder, whatever happens to
// its name: renamed and a link put in its place where the platform lets a held folder be
// renamed (on Windows it does not), or, with a location whose path names another folder, the
// name is looked up in the folder held. A link is never entered as a folder, is no subfolder,
// and is refused where the open refuses links; a listing that tells an entry's kind tells it
// right, and never tells a link's.
TYPED_TEST(FileSystemContract, AHeldFolderIsTheFolderItsEntriesAreListedAndOpenedThrough) {
  using platform::LinkPolicy;
  auto& backend = this->backend;
  auto& fs = this->fs;
  backend.file("tree/sub/a.txt", {'i', 'n'});
  backend.makeFolder("tree/sub/inner");
  backend.file("outside/a.txt", {'o', 'u', 't'});
  backend.file("outside/x.txt", {'x'});
  const bool links = backend.link("tree/sub/link.txt", "outside/a.txt", false);
  platform::SystemError error;
  const auto tree = fs.OpenFolder(backend.at("tree"), error);
  ASSERT_TRUE(tree) << error.message;
  const auto sub = fs.OpenSubFolder(*tree, BOMCUT_PATH("sub"), error);
  ASSERT_TRUE(sub) << error.message;
  EXPECT_EQ(sub->Path(), backend.at("tree/sub"));
  const auto identity = fs.FolderIdentity(*sub, error);
  ASSERT_TRUE(identity) << error.message;

  const bool renamed = backend.rename("tree/sub", "moved");
#ifdef _WIN32
  EXPECT_EQ(renamed, TypeParam::kFake) << "a held folder was renamed, or was not";
#else
  EXPECT_TRUE(renamed) << "a held folder could not be renamed";
#endif
  const bool swapped = renamed && backend.link("tree/sub", "outside", true);

  const auto listed = [&](const platform::Folder& folder) {
    std::map<PathString, std::optional<bool>> entries;
    auto entry = fs.FindFirstIn(folder, BOMCUT_PATH("*"), error);
    for (bool more = entry != nullptr; more; more = entry->FindNext()) {
      entries[entry->name()] = entry->isFile();
    }
    return entries;
  };
  const auto entries = listed(*sub);
  std::set<PathString> names;
  for (const auto& [name, isFile] : entries) names.insert(name);
  std::set<PathString> expected = {BOMCUT_PATH("a.txt"), BOMCUT_PATH("inner")};
  if (links) expected.insert(BOMCUT_PATH("link.txt"));
  names.erase(BOMCUT_PATH("."));
  names.erase(BOMCUT_PATH(".."));
  EXPECT_EQ(names, expected);
  EXPECT_NE(entries.at(BOMCUT_PATH("a.txt")), std::optional<bool>(false));
  EXPECT_NE(entries.at(BOMCUT_PATH("inner")), std::optional<bool>(true));
  if (links) {
    EXPECT_EQ(entries.at(BOMCUT_PATH("link.txt")), std::nullopt);
  }
  EXPECT_EQ(fs.SubFolderNames(*sub, error), (std::vector<PathString>{BOMCUT_PATH("inner")}));
  EXPECT_TRUE(fs.OpenSubFolder(*sub, BOMCUT_PATH("inner"), error)) << error.message;
  EXPECT_EQ(fs.FolderIdentity(*sub, error), identity);
  if (renamed) {
    EXPECT_EQ(fs.IdentityOf(backend.at("moved"), LinkPolicy::Refuse, error), identity);
  }
  if (swapped) {
    EXPECT_EQ(fs.SubFolderNames(*tree, error), std::vector<PathString>{});
    error = {};
    EXPECT_FALSE(fs.OpenSubFolder(*tree, BOMCUT_PATH("sub"), error));
    EXPECT_TRUE(error.isLink);
  }

  const auto at = [&](const char* name) {
    const PathString own(name, name + std::strlen(name));
    return platform::FileLocation(fs.BuildPath(sub->Path(), own), sub->handle(), own.size());
  };
  // Its path names the folder outside, its folder is the one held.
  const PathString name = BOMCUT_PATH("a.txt");
  const platform::FileLocation elsewhere(backend.at("outside/a.txt"), sub->handle(), name.size());
  const auto read = [&](std::unique_ptr<platform::File> file) {
    std::uint8_t bytes[8] = {};
    std::uint32_t got = 0;
    EXPECT_TRUE(file && file->readAt(0, bytes, sizeof bytes, got)) << error.message;
    return std::string(bytes, bytes + got);
  };
  using Open = std::unique_ptr<platform::File> (platform::FileSystemObject::*)(
      const platform::FileLocation&, LinkPolicy, platform::SystemError&);
  for (const platform::FileLocation& location : {at("a.txt"), elsewhere}) {
    for (const Open open : {&platform::FileSystemObject::OpenForReadingAt,
                            &platform::FileSystemObject::OpenExclusiveAt,
                            &platform::FileSystemObject::OpenFileForProbeAt}) {
      error = {};
      EXPECT_EQ(read((fs.*open)(location, LinkPolicy::Refuse, error)), "in");
    }
  }
  EXPECT_TRUE(fs.FileExistsAt(at("a.txt")));
  EXPECT_FALSE(fs.FileExistsAt(at("x.txt")));
  EXPECT_FALSE(fs.OpenForReadingAt(at("x.txt"), LinkPolicy::Follow, error));
  EXPECT_TRUE(error.notFound) << error.message;
  EXPECT_FALSE(fs.FileExistsAt(at("inner")));
  EXPECT_FALSE(fs.OpenFileForProbeAt(at("inner"), LinkPolicy::Follow, error));

  if (links) {
    // A link to a file: followed where the policy says so, refused where it does not.
    EXPECT_TRUE(fs.FileExistsAt(at("link.txt")));
    EXPECT_EQ(read(fs.OpenForReadingAt(at("link.txt"), LinkPolicy::Follow, error)), "out");
    for (const bool exclusive : {false, true}) {
      error = {};
      EXPECT_FALSE(exclusive ? fs.OpenExclusiveAt(at("link.txt"), LinkPolicy::Refuse, error)
                             : fs.OpenForReadingAt(at("link.txt"), LinkPolicy::Refuse, error));
      EXPECT_TRUE(error.isLink) << error.message;
    }
    EXPECT_NE(fs.IdentityOfAt(at("link.txt"), LinkPolicy::Refuse, error),
              fs.IdentityOfAt(at("link.txt"), LinkPolicy::Follow, error));
  }

  if constexpr (TypeParam::kFake) {
    // Taken out of the tree altogether, the folder is still the one held.
    backend.remove("moved");
    EXPECT_EQ(read(fs.OpenForReadingAt(at("a.txt"), LinkPolicy::Refuse, error)), "in");
    EXPECT_FALSE(fs.FolderExists(backend.at("moved")));
  }
}

// Reads and writes name their offset, so no call depends on where another left off, and sizes
// and offsets past 4 GiB reach the file whole.
TYPED_TEST(FileSystemContract, ReadsAndWritesGoWhereTheirOffsetSays) {
  auto& backend = this->backend;
  auto& fs = this->fs;
  backend.file("a.txt", {'a', 'b', 'c', 'd', 'e', 'f'});
  platform::SystemError error;
  std::unique_ptr<platform::File> file =
      fs.OpenExclusive(backend.at("a.txt"), platform::LinkPolicy::Refuse, error);
  ASSERT_TRUE(file) << error.message;
  const auto readAt = [&](platform::File& from, std::uint64_t offset, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t got = 0;
    EXPECT_TRUE(from.readAt(offset, bytes.data(), count, got)) << from.lastError().message;
    bytes.resize(got);
    return std::string(bytes.begin(), bytes.end());
  };
  const auto writeAt = [&](std::uint64_t offset, const std::string& text) {
    std::uint32_t put = 0;
    EXPECT_TRUE(file->writeAt(offset, reinterpret_cast<const std::uint8_t*>(text.data()),
                              static_cast<std::uint32_t>(text.size()), put))
        << file->lastError().message;
    EXPECT_EQ(put, text.size());
  };
  const auto sizeOf = [&](platform::File& of) {
    std::uint64_t bytes = 0;
    EXPECT_TRUE(of.size(bytes)) << of.lastError().message;
    return bytes;
  };

  EXPECT_EQ(sizeOf(*file), 6u);
  EXPECT_EQ(readAt(*file, 4, 8), "ef");  // short only where the file ends
  EXPECT_EQ(readAt(*file, 2, 3), "cde");
  EXPECT_EQ(readAt(*file, 6, 4), "");
  EXPECT_EQ(readAt(*file, 100, 4), "");
  writeAt(4, "XYZ");
  EXPECT_EQ(readAt(*file, 0, 3), "abc");  // not where the write left off
  writeAt(9, "!");
  EXPECT_EQ(sizeOf(*file), 10u);
  EXPECT_EQ(readAt(*file, 0, 16), std::string("abcdXYZ\0\0!", 10));
  EXPECT_TRUE(file->truncateAt(5)) << file->lastError().message;
  EXPECT_EQ(sizeOf(*file), 5u);
  std::uint64_t at = 0;
  std::uint32_t put = 0;
  const std::uint8_t tail[] = {'.'};
  EXPECT_TRUE(file->append(tail, 1, put, at)) << file->lastError().message;
  EXPECT_EQ(at, 5u);
  EXPECT_EQ(readAt(*file, 0, 16), "abcdX.");

  if constexpr (!TypeParam::kFake) {
    // Past 4 GiB, where the upper 32 bits of an offset count. The file is sparse where the platform
    // makes it so; a write out there would fill 4 GiB on a volume that is not, so only POSIX
    // writes there.
    const std::uint64_t far = (std::uint64_t(1) << 32) + 16;
    ASSERT_TRUE(file->truncateAt(far)) << file->lastError().message;
    EXPECT_EQ(sizeOf(*file), far);
    EXPECT_EQ(readAt(*file, far - 8, 16), std::string(8, '\0'));
    EXPECT_EQ(readAt(*file, 1, 3), "bcd");
#ifndef _WIN32
    writeAt(far - 4, "hi");
    EXPECT_EQ(readAt(*file, far - 5, 16), std::string("\0hi\0\0", 5));
    EXPECT_EQ(readAt(*file, 12, 2), std::string(2, '\0'));  // not where the low half alone is
#endif
    ASSERT_TRUE(file->truncateAt(6)) << file->lastError().message;
  }
  // What another open finds: the bytes are in the file, not in this handle.
  file.reset();
  std::unique_ptr<platform::File> again =
      fs.OpenForReading(backend.at("a.txt"), platform::LinkPolicy::Refuse, error);
  ASSERT_TRUE(again) << error.message;
  EXPECT_EQ(sizeOf(*again), 6u);
  EXPECT_EQ(readAt(*again, 0, 16), "abcdX.");
}

// A record is made, its folder's names flushed, removed and flushed again, as a rewrite does:
// each step succeeds, and the record is there between, and gone after.
TYPED_TEST(FileSystemContract, ARecordIsMadeAndRemovedWithItsFolderFlushed) {
  auto& fs = this->fs;
  const PathString path = this->backend.at("state/records/one.rewrite");
  platform::SystemError error;
  std::unique_ptr<platform::File> held = fs.OpenHeld(path, true, error);
  ASSERT_TRUE(held) << error.message;
  EXPECT_TRUE(fs.FlushFolderOf(path, error)) << error.message;
  EXPECT_TRUE(fs.FileExists(path));
  EXPECT_FALSE(fs.FileExists(path + BOMCUT_PATH(".new")));
  EXPECT_TRUE(fs.RemoveHeld(std::move(held), path, error)) << error.message;
  EXPECT_TRUE(fs.FlushFolderOf(path, error)) << error.message;
  EXPECT_FALSE(fs.FileExists(path));
}

// Paths are made full and resolved by the file system, not by the engine: a path to a file
// through a link, through "..", or with a separator at its end gives the text of the file's
// own path; beyond what exists the path is made normal.
TYPED_TEST(FileSystemContract, APathResolvesToTheFileItLeadsTo) {
  auto& backend = this->backend;
  auto& fs = this->fs;
  backend.file("tree/sub/a.txt", {'a'});
  const PathString direct = fs.ResolvedPath(backend.at("tree/sub/a.txt"));
  EXPECT_EQ(fs.ResolvedPath(backend.at("tree/sub/../sub/a.txt")), direct);
  EXPECT_EQ(fs.ResolvedPath(backend.at("tree/sub") + platform::kPathSeparator),
            fs.ResolvedPath(backend.at("tree/sub")));
  EXPECT_EQ(fs.ResolvedPath(backend.at("tree/sub/missing/../a.txt")), direct);
  EXPECT_EQ(fs.ResolvedPath(backend.at("tree/sub/none/b.txt")),
            fs.ResolvedPath(backend.at("tree/sub")) + platform::kPathSeparator +
                BOMCUT_PATH("none") + platform::kPathSeparator + BOMCUT_PATH("b.txt"));
  EXPECT_EQ(fs.FullPath(backend.at("tree/sub/a.txt")), backend.at("tree/sub/a.txt"));
  if (backend.link("elsewhere", "tree/sub", true)) {
    EXPECT_EQ(fs.ResolvedPath(backend.at("elsewhere/a.txt")), direct);
  }
}

// Two rewrites of one file never overlap, on either platform, and a rewrite shuts out readers.
// On Windows a reader also keeps a rewrite from starting; on POSIX a probe takes no lock, so it
// does not.
TEST(NativeFileSystem, ExclusiveOpenShutsOutEveryOtherRewriteUntilClosed) {
  TempFolder folder;
  const auto path = folder.write("a.txt", {0xEF, 0xBB, 0xBF});
  auto& fs = platform::sharedFileSystem();
  platform::SystemError error;
  {
    auto held = fs.OpenExclusive(path, platform::LinkPolicy::Follow, error);
    ASSERT_TRUE(held);
    EXPECT_FALSE(fs.OpenExclusive(path, platform::LinkPolicy::Follow, error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.message.empty());
    // On POSIX the rewrite's lease keeps a reader out as Windows' unshared open does, and says
    // it is busy, so that the reader knows the file is being rewritten.
    EXPECT_FALSE(fs.OpenForReading(path, platform::LinkPolicy::Follow, error));
    EXPECT_TRUE(error.busy);
  }
  auto reader = fs.OpenForReading(path, platform::LinkPolicy::Follow, error);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(fs.OpenForReading(path, platform::LinkPolicy::Follow, error));
#ifdef _WIN32
  EXPECT_FALSE(fs.OpenExclusive(path, platform::LinkPolicy::Follow, error));
#else
  EXPECT_TRUE(fs.OpenExclusive(path, platform::LinkPolicy::Follow, error));
#endif
}

TEST(NativeFileSystem, IdentityIsTheFileNotThePath) {
  TempFolder folder;
  const auto a = folder.write("a.txt", {'a'});
  const auto b = folder.write("b.txt", {'b'});
  folder.makeFolder("sub");
  const auto linked = folder.at("hard.txt");
  std::error_code linkError;
  std::filesystem::create_hard_link(std::filesystem::path(a), std::filesystem::path(linked),
                                    linkError);
  ASSERT_FALSE(linkError) << linkError.message();
  auto& fs = platform::sharedFileSystem();
  auto identityOf = [&](const platform::PathString& path) {
    platform::SystemError error;
    auto file = fs.OpenForReading(path, platform::LinkPolicy::Follow, error);
    platform::FileIdentity identity;
    EXPECT_TRUE(file && file->identity(identity)) << error.message;
    return identity;
  };
  EXPECT_EQ(identityOf(a), identityOf(linked));
  EXPECT_EQ(identityOf(a), identityOf(folder.at("sub/../a.txt")));
  EXPECT_FALSE(identityOf(a) == identityOf(b));
}

TEST(NativeFileSystem, AnOpenThatRefusesLinksOpensNoLinkToAFile) {
  TempFolder folder;
  const auto target = folder.write("target.txt", {0xEF, 0xBB, 0xBF});
  const auto link = folder.at("link.txt");
  std::error_code linkError;
  std::filesystem::create_symlink(std::filesystem::path(target), std::filesystem::path(link),
                                  linkError);
  if (linkError) GTEST_SKIP() << "no file links here: " << linkError.message();
  auto& fs = platform::sharedFileSystem();
  platform::SystemError error;
  EXPECT_TRUE(fs.OpenForReading(link, platform::LinkPolicy::Follow, error));
  for (const bool exclusive : {false, true}) {
    error = {};
    const auto file = exclusive ? fs.OpenExclusive(link, platform::LinkPolicy::Refuse, error)
                                : fs.OpenForReading(link, platform::LinkPolicy::Refuse, error);
    EXPECT_FALSE(file);
    EXPECT_TRUE(error.isLink) << error.message;
  }
  EXPECT_TRUE(fs.OpenExclusive(target, platform::LinkPolicy::Refuse, error)) << error.message;
}

// The folder a user names is the one the system resolves: ".." after a link is the link
// target's parent, as every other program takes it.
#ifndef _WIN32
TEST(NativeFileSystem, DotDotAfterALinkIsTheKernels) {
  TempFolder folder;
  folder.makeFolder("real/in");
  folder.makeFolder("elsewhere");
  std::filesystem::create_directory_symlink(folder.path() / "real" / "in",
                                            folder.path() / "elsewhere" / "lnk");
  platform::SystemError error;
  const auto opened = platform::sharedFileSystem().OpenFolder(folder.at("elsewhere/lnk/.."), error);
  ASSERT_TRUE(opened) << error.message;
  EXPECT_EQ(std::filesystem::path(opened->Path()),
            std::filesystem::canonical(folder.path() / "real"));
}
#endif

TEST(NativeFileSystem, KeepsAModificationTimeOutsideEveryClocksRange) {
  TempFolder folder;
  const auto path = folder.write("a.txt", {'a', 'b'});
  auto& fs = platform::sharedFileSystem();
  platform::SystemError error;
  platform::FileTime far;
  {
    auto file = fs.OpenExclusive(path, platform::LinkPolicy::Follow, error);
    ASSERT_TRUE(file) << error.message;
    ASSERT_TRUE(file->getModificationTime(far));
#ifdef _WIN32
    far.whole = 137'000'000'000'000'000;  // 100 ns ticks: the year 2035 plus three centuries
#else
    far.whole = 10'413'792'000;  // 2300-01-01
    far.fraction = 5;
#endif
    ASSERT_TRUE(file->setModificationTime(far)) << file->lastError().message;
  }
  auto file = fs.OpenForReading(path, platform::LinkPolicy::Follow, error);
  ASSERT_TRUE(file);
  platform::FileTime read;
  ASSERT_TRUE(file->getModificationTime(read));
  EXPECT_EQ(read.whole, far.whole);
  EXPECT_EQ(read.fraction, far.fraction);
}

TEST(NativeFileSystem, GetFolderGivesTheFullPathWithoutATrailingSeparator) {
  TempFolder folder;
  const auto sub = folder.makeFolder("sub");
  auto& fs = platform::sharedFileSystem();
  const auto withSeparator = fs.GetFolder(sub + platform::kPathSeparator);
  ASSERT_TRUE(withSeparator);
  EXPECT_EQ(withSeparator->Path(), sub);
  EXPECT_FALSE(fs.GetFolder(folder.at("missing")));
#ifdef _WIN32
  const auto root = fs.GetFolder(L"C:\\");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Path(), L"C:\\");
  EXPECT_EQ(fs.BuildPath(root->Path(), L"a.txt"), L"C:\\a.txt");
#else
  const auto root = fs.GetFolder("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Path(), "/");
  EXPECT_EQ(fs.BuildPath(root->Path(), "a.txt"), "/a.txt");
#endif
}

// A pattern is split before its last part: the folder part keeps its separator, so that a root
// is listed as the root and not as the current folder.
TEST(NativeFileSystem, APatternListsTheFolderItsOtherPartsName) {
  using platform::PathString;
  TempFolder folder;
  folder.write("a.txt", {'a'});
  folder.write("b.md", {'b'});
  folder.makeFolder("sub");
  auto& fs = platform::sharedFileSystem();
  const auto listed = [&](const PathString& pattern) {
    std::set<PathString> names;
    platform::SystemError error;
    std::unique_ptr<platform::DirectoryEnumeration> entries = fs.FindFirst(pattern, error);
    EXPECT_EQ(error.code, 0) << error.message;
    for (bool more = entries != nullptr; more; more = entries->FindNext()) {
      if (entries->name() != BOMCUT_PATH(".") && entries->name() != BOMCUT_PATH("..")) {
        names.insert(entries->name());
      }
    }
    return names;
  };
  const auto inFolder = [](const std::filesystem::path& path) {
    std::set<PathString> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.insert(entry.path().filename().native());
    }
    return names;
  };
#ifdef _WIN32
  const PathString root = L"C:\\";
#else
  const PathString root = "/";
#endif
  const PathString in = folder.path().native() + platform::kPathSeparator;
  const struct {
    const char* name;
    PathString pattern;
    std::set<PathString> expected;
  } cases[] = {
      {"every entry",
       in + BOMCUT_PATH("*"),
       {BOMCUT_PATH("a.txt"), BOMCUT_PATH("b.md"), BOMCUT_PATH("sub")}},
      {"a mask", in + BOMCUT_PATH("*.txt"), {BOMCUT_PATH("a.txt")}},
      {"a doubled separator",
       in + platform::kPathSeparator + BOMCUT_PATH("*.md"),
       {BOMCUT_PATH("b.md")}},
      {"the root", root + BOMCUT_PATH("*"), inFolder(root)},
  };
  // The drive-root test makes and removes its own entries at the root while this one runs:
  // they are no part of what is compared.
  const auto ownOnly = [](std::set<PathString> names) {
    std::erase_if(names, [](const PathString& name) {
      return name.rfind(BOMCUT_PATH("bomcut-root-"), 0) == 0;
    });
    return names;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ownOnly(listed(c.pattern)), ownOnly(c.expected)) << c.name;
  }
}

TEST(WildcardMatch, FollowsTheFileApiDialect) {
  const struct {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.txt", "a.txt", true},   {"*.txt", "A.TXT", true},   {"*.txt", "a.txt.bak", false},
      {"*", ".", true},           {"*.*", "..", true},        {"?.txt", "ab.txt", false},
      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false}, {"", "a", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::wildcardMatch(platform::PathString(c.mask, c.mask + strlen(c.mask)),
                                      platform::PathString(c.name, c.name + strlen(c.name))),
              c.matches)
        << c.mask << " " << c.name;
  }
}

// A location whose listing said that the file is kept online only is never opened for its data,
// by any open: each says why, and the file system is not asked. Without the listing's word the
// same file opens, and the fake counts that open as the download it would be.
TEST(FakeFileSystem, AFileKeptOnlineOnlyIsOpenedByNoOpenThatTheListingWarned) {
  platform::FakeFileSystem fake;
  const platform::PathString folderPath = BOMCUT_PATH("/cloud");
  const platform::PathString path = fake.BuildPath(folderPath, BOMCUT_PATH("a.txt"));
  fake.addFile(path, {0xEF, 0xBB, 0xBF});
  fake.setOnlineOnly(path, true);
  platform::SystemError error;
  const auto folder = fake.OpenFolder(folderPath, error);
  ASSERT_TRUE(folder);
  auto entries = fake.FindFirstIn(*folder, BOMCUT_PATH("a.txt"), error);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->onlineOnly());
  platform::FileLocation warned(path, folder->handle(), 5);
  warned.onlineOnly = true;
  using Open = std::unique_ptr<platform::File> (platform::FileSystemObject::*)(
      const platform::FileLocation&, platform::LinkPolicy, platform::SystemError&);
  for (const Open open :
       {&platform::FileSystemObject::OpenForReadingAt, &platform::FileSystemObject::OpenExclusiveAt,
        &platform::FileSystemObject::OpenFileForProbeAt}) {
    error = {};
    EXPECT_FALSE((fake.*open)(warned, platform::LinkPolicy::Refuse, error));
    EXPECT_TRUE(error.onlineOnly);
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.message.empty());
  }
  EXPECT_EQ(fake.onlineOnlyOpens(), 0);
  EXPECT_TRUE(fake.OpenForReadingAt(platform::FileLocation(path, folder->handle(), 5),
                                    platform::LinkPolicy::Refuse, error));
  EXPECT_EQ(fake.onlineOnlyOpens(), 1);
}

}  // namespace
