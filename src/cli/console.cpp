#include "cli/console.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <unistd.h>
#endif

namespace cli {

#ifdef _WIN32
namespace {

void writeTo(DWORD which, FILE* stream, const std::string& text) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::fflush(stream);
    const std::wstring wide = platform::wideFromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    std::fwrite(text.data(), 1, text.size(), stream);
  }
}

}  // namespace

std::string utf8(const platform::PathString& path) { return platform::utf8FromWide(path); }
platform::PathString fromUtf8(const std::string& text) { return platform::wideFromUtf8(text); }
void writeOut(const std::string& text) { writeTo(STD_OUTPUT_HANDLE, stdout, text); }
void writeErr(const std::string& text) { writeTo(STD_ERROR_HANDLE, stderr, text); }
bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
#else
std::string utf8(const platform::PathString& path) { return path; }
platform::PathString fromUtf8(const std::string& text) { return text; }
void writeOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void writeErr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }
#endif

bool readStdinLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace cli
