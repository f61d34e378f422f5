/*
 * Checks both directions of Windows path conversion: win32ApiPath adds the extended prefix only to
 * long paths, and ordinaryPath strips it again.
 */
#include "platform/long_path.h"

#include <gtest/gtest.h>

namespace {

TEST(Win32ApiPath, ShortPathsStayAsTheyAre) {
  for (const std::wstring path : {L"C:\\a.txt", L"\\\\server\\share\\a.txt", L"C:/mixed/a.txt"}) {
    EXPECT_EQ(platform::win32ApiPath(path), path);
  }
}

TEST(Win32ApiPath, LongPathsTakeTheExtendedForm) {
  // With the drive in front this makes 2 + 301 + 6 = 309 characters, well past the classic
  // 260-character MAX_PATH limit.
  const std::wstring tail = L"\\" + std::wstring(300, L'x') + L"\\a.txt";
  const struct {
    std::wstring in;
    std::wstring out;
  } cases[] = {
      {L"C:" + tail, L"\\\\?\\C:" + tail},
      {L"\\\\server\\share" + tail, L"\\\\?\\UNC\\server\\share" + tail},
      {L"\\\\?\\C:" + tail, L"\\\\?\\C:" + tail},
      {L"\\\\.\\pipe" + tail, L"\\\\.\\pipe" + tail},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win32ApiPath(c.in), c.out);

  // Windows does not turn slashes into backslashes after the extended prefix, so the conversion
  // must do it.
  std::wstring slashed = L"D:/" + std::wstring(300, L'y') + L"/b.txt";
  EXPECT_EQ(platform::win32ApiPath(slashed), L"\\\\?\\D:\\" + std::wstring(300, L'y') + L"\\b.txt");
}

TEST(OrdinaryPath, UndoesTheExtendedForm) {
  EXPECT_EQ(platform::ordinaryPath(L"\\\\?\\C:\\a"), L"C:\\a");
  EXPECT_EQ(platform::ordinaryPath(L"\\\\?\\UNC\\srv\\sh\\a"), L"\\\\srv\\sh\\a");
  EXPECT_EQ(platform::ordinaryPath(L"C:\\a"), L"C:\\a");
}

}  // namespace
