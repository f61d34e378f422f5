#include "cli/console.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <unistd.h>
#endif

namespace cli {
namespace {

// How long the progress line on screen is, in characters; 0 when none is shown.
std::size_t progressShown = 0;

#ifdef _WIN32
// Where the console cannot take escape sequences (before Windows 10), the line is erased by
// writing blanks over it.
bool consoleTakesEscapes = false;
bool consoleModeChanged = false;
DWORD originalErrorMode = 0;

void writeRaw(DWORD which, FILE* stream, const std::string& text) {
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

void writeRawErr(const std::string& text) { writeRaw(STD_ERROR_HANDLE, stderr, text); }

void prepareConsole() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (!GetConsoleMode(handle, &originalErrorMode)) return;
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  if (originalErrorMode & kVirtualTerminal) {
    consoleTakesEscapes = true;
  } else if (SetConsoleMode(handle, originalErrorMode | kVirtualTerminal)) {
    consoleTakesEscapes = consoleModeChanged = true;
  }
}

std::string eraseSequence() {
  if (consoleTakesEscapes) return "\r\x1b[K";
  return "\r" + std::string(progressShown, ' ') + "\r";
}
#else
void writeRawErr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }
void prepareConsole() {}
std::string eraseSequence() { return "\r\x1b[K"; }
#endif

void eraseProgress() {
  if (progressShown == 0) return;
  writeRawErr(eraseSequence());
  progressShown = 0;
}

std::size_t characters(const std::string& utf8Text) {
  std::size_t count = 0;
  for (unsigned char c : utf8Text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

#ifdef _WIN32
std::string utf8(const platform::PathString& path) { return platform::utf8FromWide(path); }
platform::PathString fromUtf8(const std::string& text) { return platform::wideFromUtf8(text); }
void writeOut(const std::string& text) {
  eraseProgress();
  writeRaw(STD_OUTPUT_HANDLE, stdout, text);
}
// A console, not just any character device: the NUL device is one too.
bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
#else
std::string utf8(const platform::PathString& path) { return path; }
platform::PathString fromUtf8(const std::string& text) { return text; }
void writeOut(const std::string& text) {
  eraseProgress();
  std::fwrite(text.data(), 1, text.size(), stdout);
}
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }
#endif

void writeErr(const std::string& text) {
  eraseProgress();
  writeRawErr(text);
}

void showProgress(const std::string& line) {
  if (!stderrIsTerminal()) return;
  prepareConsole();
  writeRawErr(eraseSequence() + line);
  progressShown = characters(line);
  std::fflush(stderr);
}

void endProgress() {
  eraseProgress();
#ifdef _WIN32
  if (consoleModeChanged) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), originalErrorMode);
  consoleModeChanged = false;
#endif
}

bool readStdinName(std::string& name, bool nulSeparated) {
#ifdef _WIN32
  // A NUL list is binary: text mode would end it at the first Ctrl+Z byte.
  static const bool binary = (_setmode(_fileno(stdin), _O_BINARY), true);
  (void)binary;
#endif
  if (!std::getline(std::cin, name, nulSeparated ? '\0' : '\n')) return false;
  if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
  return true;
}

}  // namespace cli
