#include "window/command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace window {
namespace {

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program's name ends at the first blank, or at the quote that closes it; it has no
// escapes. After it, an odd run of backslashes before a quote within quotes escapes that quote:
// one more backslash makes the quote close the quoted text and leaves the path its backslash.
std::wstring withPathQuotes(const std::wstring& line) {
  std::size_t i = 0;
  if (i < line.size() && line[i] == L'"') {
    const std::size_t close = line.find(L'"', 1);
    i = close == std::wstring::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !blank(line[i])) ++i;
  std::wstring repaired = line.substr(0, i);
  bool quoted = false;
  while (i < line.size()) {
    std::size_t backslashes = 0;
    while (i < line.size() && line[i] == L'\\') {
      repaired += L'\\';
      ++backslashes;
      ++i;
    }
    if (i == line.size()) break;
    const wchar_t c = line[i++];
    if (c == L'"') {
      if (backslashes % 2 == 1 && quoted) repaired += L'\\';
      if (backslashes % 2 == 0 || quoted) quoted = !quoted;
    }
    repaired += c;
  }
  return repaired;
}

}  // namespace

std::vector<std::wstring> commandLineArguments(const std::wstring& commandLine) {
  std::vector<std::wstring> arguments;
  int count = 0;
  const std::wstring repaired = withPathQuotes(commandLine);
  if (LPWSTR* parsed = CommandLineToArgvW(repaired.c_str(), &count)) {
    for (int i = 1; i < count; ++i) arguments.emplace_back(parsed[i]);
    LocalFree(parsed);
  }
  return arguments;
}

}  // namespace window
