/*
 * Writes the program's text to standard output and error, draws the progress line and escapes file
 * names for a terminal. writeOut and writeErr take the lock, erase the progress line and hand the
 * text to a platform writer: the console call or stdio on Windows, writeAllTo elsewhere. The first
 * write that fails marks its stream broken, keeps the reason and asks the run to stop. The helpers
 * that use this shared state do not take the lock themselves, so their callers must hold it.
 * prepareStandardStreams comes first, since it resets the flags.
 */
#include "cli/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "cli/interruption.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

// Writes come from the printing thread, and from nowhere else today; the lock keeps the
// progress line and the broken streams right should that change.
std::mutex writing;
// How long the progress line on screen is, in characters; 0 when none is shown.
std::size_t progressShown = 0;
// Set once a write to that stream has failed; from then on its text is dropped, until
// prepareStandardStreams resets the flag.
bool outBroken = false, errBroken = false;
bool inClosedAtStart = false, outClosedAtStart = false;
std::string firstWriteError;

// Only the first reason is kept, whichever stream it came from, so a later failure of the other
// stream does not hide the cause. requestStop runs with the lock held, and a std::mutex cannot be
// taken twice by one thread, so it must not lead back into writeOut or writeErr.
void writeFailed(bool& broken, std::string reason) {
  broken = true;
  if (firstWriteError.empty()) firstWriteError = std::move(reason);
  requestStop();
}

#ifdef _WIN32
// Where the console cannot take escape sequences (before Windows 10), the line is erased by
// writing blanks over it.
bool consoleTakesEscapes = false;
// True only when prepareConsole switched the mode itself; a console that took escape sequences
// already is then left alone by endProgress.
bool consoleModeChanged = false;
DWORD originalErrorMode = 0;

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// False with the reason when the text could not be written.
bool writeRaw(DWORD which, FILE* stream, const std::string& text, std::string& reason) {
  HANDLE handle = GetStdHandle(which);
  // A program started without the stream writes into nothing, as into the null device.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // What stdio still holds for this stream goes out first: WriteConsoleW bypasses that buffer
    // and would overtake it.
    std::fflush(stream);
    const std::wstring wide = platform::wideFromUtf8(text);
    DWORD written = 0;
    if (!wide.empty() &&
        !WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      reason = platform::systemMessage(GetLastError());
      return false;
    }
    return true;
  }
  // Cleared so that a value left by an earlier call is not reported as the reason of this failure.
  // The system's own code is preferred below, with errno as the fallback.
  errno = 0;
  _doserrno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    reason = _doserrno != 0 ? platform::systemMessage(static_cast<DWORD>(_doserrno))
                            : std::string(std::strerror(errno));
    return false;
  }
  return true;
}

bool writeRawOut(const std::string& text, std::string& reason) {
  return writeRaw(STD_OUTPUT_HANDLE, stdout, text, reason);
}
bool writeRawErrText(const std::string& text, std::string& reason) {
  return writeRaw(STD_ERROR_HANDLE, stderr, text, reason);
}

// The work is done once, at the first progress line. The mode is read before it is changed,
// because endProgress writes it back. When the escape mode cannot be set, both flags stay false
// and eraseSequence uses blanks.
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

// To be called before progressShown takes the length of a new line, since the blanks must cover
// the old one: after 12 characters it gives a carriage return, 12 blanks and another return.
std::string eraseSequence() {
  if (consoleTakesEscapes) return "\r\x1b[K";
  return "\r" + std::string(progressShown, ' ') + "\r";
}
#else
bool writeAll(int fd, const std::string& text, std::string& reason) {
  return writeAllTo(fd, text.data(), text.size(), reason);
}

bool writeRawOut(const std::string& text, std::string& reason) {
  return writeAll(STDOUT_FILENO, text, reason);
}
bool writeRawErrText(const std::string& text, std::string& reason) {
  return writeAll(STDERR_FILENO, text, reason);
}
void prepareConsole() {}
std::string eraseSequence() { return "\r\x1b[K"; }
#endif

void writeRawErr(const std::string& text) {
  if (errBroken) return;
  std::string reason;
  if (!writeRawErrText(text, reason)) writeFailed(errBroken, std::move(reason));
}

// The length is set only by showProgress, after its terminal check, so a pipe or a file never
// receives an erase sequence from here.
void eraseProgress() {
  if (progressShown == 0) return;
  writeRawErr(eraseSequence());
  progressShown = 0;
}

std::size_t characters(const std::string& utf8Text) {
  std::size_t count = 0;
  // Continuation bytes have the form 10xxxxxx and are left out: C3 A9 is two bytes but counts as
  // one character.
  for (unsigned char c : utf8Text) count += (c & 0xC0) != 0x80;
  return count;
}

// Both streams are asked about at the first call and the answers kept, so a stream redirected
// later is still taken for what it was then.
bool isTerminal(Stream stream) {
#ifdef _WIN32
  static const bool out = isConsole(STD_OUTPUT_HANDLE), err = isConsole(STD_ERROR_HANDLE);
#else
  static const bool out = ::isatty(STDOUT_FILENO) != 0, err = ::isatty(STDERR_FILENO) != 0;
#endif
  return stream == Stream::Out ? out : err;
}

// The length of the valid UTF-8 sequence that starts at text[at], with its character in code;
// 0 when none starts there (a stray continuation byte, an overlong form, a surrogate, a
// sequence cut short, or beyond U+10FFFF).
std::size_t sequenceAt(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 could begin only overlong forms, and nothing above F4 begins a character up to
  // U+10FFFF; with the stray continuation bytes they fall to the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would make an overlong form, and after ED one above 9F a
    // surrogate. F0 and F4 are narrowed likewise below, against overlong forms and values beyond
    // U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before byte(1) is read, or a name that ends in a lead byte would be read past its
  // end.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  // Keeps the lead's own bits of the character: for three bytes the mask is 0x7F >> 3, or 0x0F. E2
  // 82 AC gives 0x2, then 0x82, then 0x20AC.
  code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  return length;
}

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// Three digits each time, so that a digit that follows in the name is not read as part of the
// escape: ESC and then "1" becomes \0331.
void appendOctal(unsigned char byte, std::string& out) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

bool prepareStandardStreams() {
  {
    std::lock_guard<std::mutex> lock(writing);
    outBroken = errBroken = false;
    firstWriteError.clear();
  }
#ifdef _WIN32
  const auto closed = [](DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  inClosedAtStart = closed(STD_INPUT_HANDLE);
  outClosedAtStart = closed(STD_OUTPUT_HANDLE);
  return true;
#else
  ::signal(SIGPIPE, SIG_IGN);
  inClosedAtStart = outClosedAtStart = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDIN_FILENO) inClosedAtStart = true;
    if (fd == STDOUT_FILENO) outClosedAtStart = true;
    // The lowest free number is taken, and every lower one is open by now.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
#endif
}

bool standardInputWasClosed() { return inClosedAtStart; }
bool standardOutputWasClosed() { return outClosedAtStart; }

#ifdef _WIN32
std::string utf8(const platform::PathString& path) { return platform::utf8FromWide(path); }
platform::PathString fromUtf8(const std::string& text) { return platform::wideFromUtf8(text); }
// A console, not just any character device: the NUL device is one too.
bool stderrIsTerminal() { return isConsole(STD_ERROR_HANDLE); }
#else
std::string utf8(const platform::PathString& path) { return path; }
platform::PathString fromUtf8(const std::string& text) { return text; }
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }
#endif

void writeOut(const std::string& text) {
  std::lock_guard<std::mutex> lock(writing);
  // Done even when standard output is broken, since the progress line stands on standard error.
  eraseProgress();
  if (outBroken) return;
  std::string reason;
  if (!writeRawOut(text, reason)) writeFailed(outBroken, std::move(reason));
}

void writeErr(const std::string& text) {
  std::lock_guard<std::mutex> lock(writing);
  eraseProgress();
  writeRawErr(text);
}

std::string writeErrorReason() {
  std::lock_guard<std::mutex> lock(writing);
  return firstWriteError;
}

std::string shownName(const std::string& utf8Name, Stream stream) {
  // An empty path, as the shell would have to write it to give it.
  if (utf8Name.empty()) return "''";
  return isTerminal(stream) ? escapedForTerminal(utf8Name) : utf8Name;
}

// The first pass only decides whether quoting is needed: it's has nothing to escape and comes back
// unchanged, apostrophe included. Once one character needs an escape the whole name is quoted, and
// apostrophes and backslashes are then escaped too.
std::string escapedForTerminal(const std::string& name) {
  bool plain = true;
  for (std::size_t at = 0; at < name.size() && plain;) {
    char32_t code = 0;
    const std::size_t length = sequenceAt(name, at, code);
    plain = length != 0 && !isControl(code);
    // A length of 0 has made plain false, which ends the loop, so it cannot stall at one place.
    at += length;
  }
  if (plain) return name;
  std::string shown = "$'";
  for (std::size_t at = 0; at < name.size();) {
    char32_t code = 0;
    const std::size_t length = sequenceAt(name, at, code);
    if (length == 0) {
      appendOctal(static_cast<unsigned char>(name[at]), shown);
      ++at;
      continue;
    }
    static constexpr std::string_view kNamed = "abtnvfr";
    // These codes are consecutive and kNamed holds their letters in the same order: a newline,
    // 0x0A, is index 3, the n. The test has to precede isControl, which is true of them as well.
    if (code >= 0x07 && code <= 0x0D) {
      shown += '\\';
      shown += kNamed[code - 0x07];
    } else if (isControl(code)) {
      // A control character above 0x7F takes two bytes, each with its own escape: U+009B is C2 9B
      // and becomes \302\233.
      for (std::size_t i = 0; i < length; ++i) {
        appendOctal(static_cast<unsigned char>(name[at + i]), shown);
      }
    } else {
      if (code == '\\' || code == '\'') shown += '\\';
      shown.append(name, at, length);
    }
    at += length;
  }
  return shown + "'";
}

void showProgress(const std::string& line) {
  if (!stderrIsTerminal()) return;
  std::lock_guard<std::mutex> lock(writing);
  prepareConsole();
  writeRawErr(eraseSequence() + line);
  progressShown = characters(line);
}

void endProgress() {
  std::lock_guard<std::mutex> lock(writing);
  eraseProgress();
#ifdef _WIN32
  if (consoleModeChanged) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), originalErrorMode);
  consoleModeChanged = false;
#endif
}

#ifndef _WIN32
// A write may take only some of the bytes, so the rest is offered again: if 60 of 100 are taken,
// the next call offers 40. A size of 0 succeeds without a call. After a failure, the bytes written
// before it stay written.
bool writeAllTo(int fd, const void* bytes, std::size_t size, std::string& reason) {
  const char* data = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t count = ::write(fd, data, size);
    if (count >= 0) {
      data += count;
      size -= static_cast<std::size_t>(count);
      continue;
    }
    if (errno == EINTR) continue;
    // A stream inherited in non-blocking mode is full, not broken.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait{fd, POLLOUT, 0};
      // Waits without a time limit until the descriptor takes more; an interrupted wait goes back
      // to the write. If poll fails otherwise, the reason below is poll's.
      if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    reason = std::strerror(errno);
    return false;
  }
  return true;
}
#endif

}  // namespace cli
