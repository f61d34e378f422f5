#include "cli/console.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleTest, NamesAreEscapedForATerminalOnlyWhenTheyMustBe) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"t/a b.txt", "t/a b.txt"},
      {"t/Папка/д.txt", "t/Папка/д.txt"},
      {"\U0001F600 it's \\.txt", "\U0001F600 it's \\.txt"},
      // Sets the terminal's title; the quote and the backslash must then be escaped too.
      {"\x1b]0;owned\x07it's\\.txt", "$'\\033]0;owned\\ait\\'s\\\\.txt'"},
      {"red\x1b[31m.txt", "$'red\\033[31m.txt'"},
      {"tab\tline\nend\r", "$'tab\\tline\\nend\\r'"},
      {"del\x7f", "$'del\\177'"},
      // U+009B is a control sequence introducer of its own on some terminals.
      {"c1\302\23331m", "$'c1\\302\\23331m'"},
      {"latin1 \xE9t\xE9", "$'latin1 \\351t\\351'"},
      {"overlong \xC0\xAF", "$'overlong \\300\\257'"},
      {"surrogate \xED\xA0\x80", "$'surrogate \\355\\240\\200'"},
      {"cut \xE2\x82", "$'cut \\342\\202'"},
      {"beyond \xF4\x90\x80\x80", "$'beyond \\364\\220\\200\\200'"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(cli::escapedForTerminal(row.name), row.shown) << row.name;
  }
}

}  // namespace
