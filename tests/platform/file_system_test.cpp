#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cstring>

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

TEST(NativeFileSystem, ExclusiveOpenShutsOutEveryOtherOpenUntilClosed) {
  TempFolder folder;
  const auto path = folder.write("a.txt", {0xEF, 0xBB, 0xBF});
  auto& fs = platform::sharedFileSystem();
  platform::SystemError error;
  {
    auto held = fs.OpenExclusive(path, error);
    ASSERT_TRUE(held);
    EXPECT_FALSE(fs.OpenExclusive(path, error));
    EXPECT_FALSE(fs.OpenForReading(path, error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.message.empty());
  }
  auto reader = fs.OpenForReading(path, error);
  ASSERT_TRUE(reader);
  // Readers share with each other, but not with a writer that shares nothing.
  EXPECT_TRUE(fs.OpenForReading(path, error));
  EXPECT_FALSE(fs.OpenExclusive(path, error));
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

}  // namespace
