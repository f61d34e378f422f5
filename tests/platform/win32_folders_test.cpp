// The Win32 backend's held folders where the system names them its own way.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"

namespace {

// A folder and a file of this test's own at the root of the system's drive, removed after.
class DriveRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 2u);
    root = std::wstring(windows, 3);  // "C:\"
    const std::wstring tag = L"bomcut-root-" + std::to_wstring(GetCurrentProcessId());
    sub = root + tag;
    file = root + tag + L".txt";
    inSub = sub + L"\\in.txt";
    if (!CreateDirectoryW(sub.c_str(), nullptr)) GTEST_SKIP() << "the drive's root is not writable";
    for (const std::wstring* path : {&file, &inSub}) {
      HANDLE made = CreateFileW(path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(made, INVALID_HANDLE_VALUE);
      CloseHandle(made);
    }
  }
  void TearDown() override {
    DeleteFileW(inSub.c_str());
    DeleteFileW(file.c_str());
    RemoveDirectoryW(sub.c_str());
  }
  static std::size_t nameLength(const std::wstring& path) {
    return path.size() - path.find_last_of(L'\\') - 1;
  }
  std::wstring root, sub, file, inSub;
};

// The system names a root with its separator ("\Device\HarddiskVolume1\") and its entries'
// folder part without one: the entries are still the root's, and what is elsewhere still not.
TEST_F(DriveRoot, HoldsItsSubfoldersAndFilesAndNothingElse) {
  platform::FileSystemObject& fs = platform::sharedFileSystem();
  platform::SystemError error;
  const auto held = fs.OpenFolder(root, error);
  ASSERT_TRUE(held) << error.message;
  EXPECT_EQ(held->Path(), root);

  const auto subfolder = fs.OpenSubFolder(*held, sub.substr(root.size()), error);
  EXPECT_TRUE(subfolder) << error.message;

  const struct {
    const std::wstring& path;
    bool opens;
  } cases[] = {{file, true}, {inSub, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const platform::FileLocation location(c.path, held->handle(), nameLength(c.path));
    EXPECT_EQ(fs.OpenForReadingAt(location, platform::LinkPolicy::Refuse, error) != nullptr,
              c.opens)
        << error.message;
    EXPECT_EQ(fs.OpenExclusiveAt(location, platform::LinkPolicy::Refuse, error) != nullptr, c.opens)
        << error.message;
  }
}

// Through a held folder only its own entries open: a name that is a path below it, above it,
// or a stream of an entry names nothing there, however the system would read it as a path.
TEST_F(DriveRoot, OpensOnlyItsOwnEntriesByName) {
  platform::FileSystemObject& fs = platform::sharedFileSystem();
  platform::SystemError error;
  const auto held = fs.OpenFolder(root, error);
  ASSERT_TRUE(held) << error.message;
  const std::wstring subName = sub.substr(root.size());
  for (const std::wstring& name :
       {subName + L"\\in.txt", subName + L"/in.txt", subName + L"\\..\\" + file.substr(root.size()),
        file.substr(root.size()) + L":stream", std::wstring(L".."), subName}) {
    SCOPED_TRACE(name);
    const platform::FileLocation location(root + name, held->handle(), name.size());
    EXPECT_FALSE(fs.OpenForReadingAt(location, platform::LinkPolicy::Refuse, error));
    EXPECT_FALSE(fs.OpenFileForProbeAt(location, platform::LinkPolicy::Refuse, error));
    EXPECT_FALSE(fs.OpenExclusiveAt(location, platform::LinkPolicy::Refuse, error));
  }
}

}  // namespace
#endif
