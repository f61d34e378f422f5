#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/fake_file_system.h"
#include "platform/name_match.h"
#include "test_files.h"

namespace {

using testing_support::TempFolder;

TEST(NativeFileSystem, TellsFilesFromFolders) {
  TempFolder folder;
  const auto file = folder.write("a.txt", {'a'});
  const auto sub = folder.makeFolder("notes.txt");
  auto& fs = platform::sharedFileSystem();
  const struct {
    platform::PathString path;
    bool file;
    bool folder;
  } cases[] = {{file, true, false},
               {sub, false, true},
               {folder.at("missing"), false, false},
               {platform::PathString(), false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(fs.FileExists(c.path), c.file);
    EXPECT_EQ(fs.FolderExists(c.path), c.folder);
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

// What a walk opens through a folder it holds is in that folder, whatever happens to its name.
// On POSIX the folder may be renamed and a link put in its place: the entries still come from
// the folder held. On Windows a held folder cannot be renamed at all.
TEST(NativeFileSystem, AHeldFolderIsTheFolderItsEntriesAreOpenedThrough) {
  TempFolder folder;
  folder.write("tree/sub/a.txt", {0xEF, 0xBB, 0xBF, 'i', 'n'});
  folder.write("outside/a.txt", {0xEF, 0xBB, 0xBF, 'o', 'u', 't'});
  auto& fs = platform::sharedFileSystem();
  platform::SystemError error;
  const auto tree = fs.OpenFolder(folder.at("tree"), error);
  ASSERT_TRUE(tree) << error.message;
  const auto sub = fs.OpenSubFolder(*tree, BOMCUT_PATH("sub"), error);
  ASSERT_TRUE(sub) << error.message;
  EXPECT_EQ(sub->Path(), folder.at("tree/sub"));

  std::error_code renamed;
  std::filesystem::rename(folder.path() / "tree" / "sub", folder.path() / "tree" / "moved",
                          renamed);
#ifdef _WIN32
  EXPECT_TRUE(renamed) << "a folder held by a walk was renamed";
  // The name is looked up in the folder held, whatever the path shown says (as when a junction
  // put in the folder's place would lead the path elsewhere): every open, the probe's too, gets
  // the held folder's own file and never the one the path names.
  const platform::PathString name = BOMCUT_PATH("a.txt");
  const platform::FileLocation inside(platform::joinPath(sub->Path(), name), sub->handle(),
                                      name.size());
  const platform::FileLocation elsewhere(folder.at("outside/a.txt"), sub->handle(), name.size());
  using Open = std::unique_ptr<platform::File> (platform::FileSystemObject::*)(
      const platform::FileLocation&, platform::LinkPolicy, platform::SystemError&);
  for (const platform::FileLocation* location : {&inside, &elsewhere}) {
    for (const Open open : {&platform::FileSystemObject::OpenForReadingAt,
                            &platform::FileSystemObject::OpenExclusiveAt,
                            &platform::FileSystemObject::OpenFileForProbeAt}) {
      error = {};
      const auto file = (fs.*open)(*location, platform::LinkPolicy::Refuse, error);
      ASSERT_TRUE(file) << error.message;
      std::uint8_t bytes[8] = {};
      std::uint32_t got = 0;
      ASSERT_TRUE(file->read(bytes, sizeof bytes, got));
      EXPECT_EQ(std::string(bytes + 3, bytes + got), "in");
    }
  }
#else
  ASSERT_FALSE(renamed) << renamed.message();
  std::filesystem::create_directory_symlink(folder.path() / "outside",
                                            folder.path() / "tree" / "sub");
  const platform::PathString name = BOMCUT_PATH("a.txt");
  const platform::FileLocation file(platform::joinPath(sub->Path(), name), sub->handle(),
                                    name.size());
  const auto opened = fs.OpenForReadingAt(file, platform::LinkPolicy::Refuse, error);
  ASSERT_TRUE(opened) << error.message;
  std::uint8_t bytes[5] = {};
  std::uint32_t got = 0;
  ASSERT_TRUE(opened->read(bytes, 5, got));
  EXPECT_EQ(std::string(bytes + 3, bytes + 5), "in");
  // A link in the place of a folder is never entered.
  error = {};
  EXPECT_FALSE(fs.OpenSubFolder(*tree, BOMCUT_PATH("sub"), error));
  EXPECT_TRUE(error.isLink);
#endif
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

// The fake holds its folders as a real handle does, so that a test on it runs the calls a walk
// makes: what is listed and opened through a held folder is in that folder whatever happens to
// its path, a link is never entered and is refused where the open refuses links, and the
// listing tells the kind of each entry but a link's.
TEST(FakeFileSystem, AHeldFolderIsTheFolderItsEntriesAreListedAndOpenedThrough) {
  using platform::LinkPolicy;
  const auto p = [](const char* path) {
    return platform::PathString(path, path + std::strlen(path));
  };
  platform::FakeFileSystem fake;
  fake.addFile(p("/fake/tree/sub/a.txt"), {'i', 'n'});
  fake.addFolder(p("/fake/tree/sub/inner"));
  fake.addFile(p("/fake/outside/a.txt"), {'o', 'u', 't'});
  fake.addFile(p("/fake/outside/x.txt"), {'x'});
  fake.addLink(p("/fake/tree/sub/link.txt"), p("/fake/outside/a.txt"));
  fake.setListingTellsKinds(true);
  platform::SystemError error;
  const auto tree = fake.OpenFolder(p("/fake/tree"), error);
  ASSERT_TRUE(tree) << error.message;
  const auto sub = fake.OpenSubFolder(*tree, p("sub"), error);
  ASSERT_TRUE(sub) << error.message;
  EXPECT_EQ(sub->Path(), fake.BuildPath(p("/fake/tree"), p("sub")));
  const auto identity = fake.FolderIdentity(*sub, error);

  fake.rename(p("/fake/tree/sub"), p("/fake/moved"));
  fake.addLink(p("/fake/tree/sub"), p("/fake/outside"));

  const auto listed = [&](const platform::Folder& folder) {
    std::vector<std::pair<std::string, std::optional<bool>>> entries;
    auto entry = fake.FindFirstIn(folder, p("*"), error);
    for (bool more = entry != nullptr; more; more = entry->FindNext()) {
      entries.emplace_back(std::string(entry->name().begin(), entry->name().end()),
                           entry->isFile());
    }
    return entries;
  };
  using Listing = std::vector<std::pair<std::string, std::optional<bool>>>;
  EXPECT_EQ(listed(*sub), (Listing{{".", false},
                                   {"..", false},
                                   {"a.txt", true},
                                   {"inner", false},
                                   {"link.txt", std::nullopt}}));
  EXPECT_EQ(listed(*tree), (Listing{{".", false}, {"..", false}, {"sub", std::nullopt}}));
  EXPECT_EQ(fake.SubFolderNames(*sub, error), (std::vector<platform::PathString>{p("inner")}));
  EXPECT_EQ(fake.SubFolderNames(*tree, error), std::vector<platform::PathString>{});
  EXPECT_TRUE(fake.OpenSubFolder(*sub, p("inner"), error)) << error.message;
  EXPECT_EQ(fake.FolderIdentity(*sub, error), identity);
  EXPECT_EQ(fake.IdentityOf(p("/fake/moved"), LinkPolicy::Refuse, error), identity);
  error = {};
  EXPECT_FALSE(fake.OpenSubFolder(*tree, p("sub"), error));
  EXPECT_TRUE(error.isLink);

  const auto at = [&](const char* name) {
    return platform::FileLocation(fake.BuildPath(sub->Path(), p(name)), sub->handle(),
                                  std::strlen(name));
  };
  const auto read = [&](std::unique_ptr<platform::File> file) {
    std::uint8_t bytes[8] = {};
    std::uint32_t got = 0;
    EXPECT_TRUE(file && file->read(bytes, sizeof bytes, got));
    return std::string(bytes, bytes + got);
  };
  EXPECT_EQ(read(fake.OpenForReadingAt(at("a.txt"), LinkPolicy::Refuse, error)), "in");
  EXPECT_EQ(read(fake.OpenExclusiveAt(at("a.txt"), LinkPolicy::Refuse, error)), "in");
  EXPECT_EQ(read(fake.OpenFileForProbeAt(at("a.txt"), LinkPolicy::Refuse, error)), "in");
  EXPECT_TRUE(fake.FileExistsAt(at("a.txt")));
  EXPECT_FALSE(fake.FileExistsAt(at("x.txt")));
  EXPECT_FALSE(fake.OpenForReadingAt(at("x.txt"), LinkPolicy::Follow, error));
  EXPECT_TRUE(error.notFound);
  EXPECT_FALSE(fake.FileExistsAt(at("inner")));
  EXPECT_FALSE(fake.OpenFileForProbeAt(at("inner"), LinkPolicy::Follow, error));

  // A link to a file: followed where the policy says so, refused where it does not.
  EXPECT_TRUE(fake.FileExistsAt(at("link.txt")));
  EXPECT_EQ(read(fake.OpenForReadingAt(at("link.txt"), LinkPolicy::Follow, error)), "out");
  for (const bool exclusive : {false, true}) {
    error = {};
    EXPECT_FALSE(exclusive ? fake.OpenExclusiveAt(at("link.txt"), LinkPolicy::Refuse, error)
                           : fake.OpenForReadingAt(at("link.txt"), LinkPolicy::Refuse, error));
    EXPECT_TRUE(error.isLink);
  }
  EXPECT_NE(fake.IdentityOfAt(at("link.txt"), LinkPolicy::Refuse, error),
            fake.IdentityOfAt(at("link.txt"), LinkPolicy::Follow, error));

  // Taken out of the tree altogether, the folder is still the one held.
  fake.remove(p("/fake/moved"));
  EXPECT_EQ(read(fake.OpenForReadingAt(at("a.txt"), LinkPolicy::Refuse, error)), "in");
  EXPECT_FALSE(fake.FolderExists(p("/fake/moved")));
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
