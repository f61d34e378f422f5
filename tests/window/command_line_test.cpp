#include "window/command_line.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::wstring>;

// As the system reads a command line, except that a path is never given a double quote: the
// quote that a backslash before it would keep ends the quoted text instead.
TEST(CommandLineTest, ArgumentsAreReadAsTheSystemReadsThemButAPathKeepsNoQuote) {
  const struct {
    const wchar_t* line;
    Arguments arguments;
  } cases[] = {
      {LR"(bomcut.exe)", {}},
      {LR"("C:\Program Files\bomcut.exe" X:\files)", {LR"(X:\files)"}},
      {LR"(bomcut.exe "X:\with blanks" X:\files\f1.txt)",
       {LR"(X:\with blanks)", LR"(X:\files\f1.txt)"}},
      {LR"(bomcut.exe "X:\with blanks\" X:\files\f1.txt)",
       {LR"(X:\with blanks\)", LR"(X:\files\f1.txt)"}},
      {LR"(bomcut.exe "X:\with blanks\" "X:\other folder\")",
       {LR"(X:\with blanks\)", LR"(X:\other folder\)"}},
      {LR"(bomcut.exe "C:\")", {LR"(C:\)"}},
      {LR"(bomcut.exe "C:\\")", {LR"(C:\)"}},
      {LR"(bomcut.exe C:\ D:\a\b\)", {LR"(C:\)", LR"(D:\a\b\)"}},
      {LR"(bomcut.exe "\\server\share\")", {LR"(\\server\share\)"}},
      {LR"("C:\odd\bomcut.exe" "X:\a\"	Y:\b)", {LR"(X:\a\)", LR"(Y:\b)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(window::commandLineArguments(c.line), c.arguments);
  }
}

}  // namespace
