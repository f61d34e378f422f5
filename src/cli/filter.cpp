#include "cli/filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/exit_codes.h"
#include "cli/held_bytes.h"
#include "engine/bom_probe.h"
#include "engine/utf8_text.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

constexpr std::uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
constexpr std::size_t kBlock = 256 * 1024;
// What --add holds of its input in memory; the rest waits in a temporary file.
constexpr std::size_t kHeldInMemory = 8 * 1024 * 1024;

// The streams are read and written through the system's own calls, never through the C
// library's, so that on Windows no text mode turns CR LF into LF or stops at Ctrl+Z: the bytes
// go through as they are.
#ifdef _WIN32
// The count read, 0 at the end, -1 with the reason on a failure.
long long readSome(std::uint8_t* into, std::size_t size, std::string& reason) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
  DWORD count = 0;
  if (ReadFile(in, into, static_cast<DWORD>(size), &count, nullptr)) return count;
  const DWORD error = GetLastError();
  // The writing end of a pipe has closed: that is the end of the input.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  reason = platform::systemMessage(error);
  return -1;
}

// Both streams are one file on disk: what is written would be read again, without an end.
bool inputIsOutput() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetFileType(in) != FILE_TYPE_DISK || GetFileType(out) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION inInfo, outInfo;
  return GetFileInformationByHandle(in, &inInfo) && GetFileInformationByHandle(out, &outInfo) &&
         inInfo.dwVolumeSerialNumber == outInfo.dwVolumeSerialNumber &&
         inInfo.nFileIndexHigh == outInfo.nFileIndexHigh &&
         inInfo.nFileIndexLow == outInfo.nFileIndexLow;
}

bool writeAllOut(const std::uint8_t* data, std::size_t size, std::string& reason) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return true;
  while (size > 0) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, kBlock));
    if (!WriteFile(out, data, piece, &written, nullptr)) {
      reason = platform::systemMessage(GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}
#else
long long readSome(std::uint8_t* into, std::size_t size, std::string& reason) {
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, into, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    // A stream inherited in non-blocking mode has nothing yet, and is not at its end.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait{STDIN_FILENO, POLLIN, 0};
      if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    reason = std::strerror(errno);
    return -1;
  }
}

bool inputIsOutput() {
  struct stat in, out;
  return ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

bool writeAllOut(const std::uint8_t* data, std::size_t size, std::string& reason) {
  return writeAllTo(STDOUT_FILENO, data, size, reason);
}
#endif

// Why the streams cannot be filtered; empty when they can. A check writes nothing, and needs
// its input only.
std::string streamsFault(bool writes) {
  // The null device that took a closed stream's place would be read as an empty input, or
  // take the output and lose it.
  if (standardInputWasClosed()) return "standard input is closed";
  if (!writes) return {};
  if (standardOutputWasClosed()) return "standard output is closed";
  if (inputIsOutput()) return "standard input: input file is output file";
  return {};
}

class Filter {
 public:
  explicit Filter(const Options& options) : options_(options) {}

  int run() {
    if (const std::string fault = streamsFault(!options_.check); !fault.empty()) {
      writeErr("bomcut-cli: " + translated(fault) + "\n");
      return kExitFailed;
    }
    // Four bytes tell the marks apart: FF FE 00 00 is UTF-32, FF FE alone UTF-16.
    std::vector<std::uint8_t> head(4);
    std::size_t got = 0;
    if (!readFull(head.data(), head.size(), got)) return readFailed();
    head.resize(got);
    const bool marked = got >= 3 && std::memcmp(head.data(), kMark, 3) == 0;
    if (!options_.add) {
      if (options_.check) return marked ? kExitFound : kExitDone;
      const std::size_t from = marked ? 3 : 0;
      return copyRest(head.data() + from, head.size() - from);
    }
    if (marked) return options_.check ? kExitDone : copyRest(head.data(), head.size());
    if (const char* wideMark = engine::wideMarkOf(head.data(), head.size())) {
      notText(wideMark);
      return options_.check ? kExitDone : copyRest(head.data(), head.size());
    }
    return addMark(head);
  }

 private:
  // Reads until size bytes are in or the input ends.
  bool readFull(std::uint8_t* into, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
      const long long count = readSome(into + got, size - got, reason_);
      if (count < 0) return false;
      if (count == 0) break;
      got += static_cast<std::size_t>(count);
    }
    return true;
  }

  bool write(const std::uint8_t* data, std::size_t size) {
    return size == 0 || writeAllOut(data, size, reason_);
  }

  // Writes what was read ahead, then the rest of the input, block by block.
  int copyRest(const std::uint8_t* ahead, std::size_t size) {
    if (!write(ahead, size)) return writeFailed();
    std::vector<std::uint8_t> block(kBlock);
    for (;;) {
      const long long count = readSome(block.data(), block.size(), reason_);
      if (count < 0) return readFailed();
      if (count == 0) return kExitDone;
      if (!write(block.data(), static_cast<std::size_t>(count))) return writeFailed();
    }
  }

  // Whether the input is text is known only at its end, and the mark goes before all of it:
  // the input is held until then. What turns out not to be text goes through unchanged, from
  // the first byte that shows it on without being held.
  int addMark(const std::vector<std::uint8_t>& head) {
    engine::Utf8TextCheck text;
    bool isText = text.feed(head.data(), head.size());
    HeldBytes held(kHeldInMemory);
    // A check needs no copy: it only says whether the mark is missing.
    if (!options_.check && !held.append(head.data(), head.size(), reason_)) return holdFailed();
    std::vector<std::uint8_t> block(kBlock);
    while (isText) {
      const long long count = readSome(block.data(), block.size(), reason_);
      if (count < 0) return readFailed();
      if (count == 0) break;
      const auto size = static_cast<std::size_t>(count);
      isText = text.feed(block.data(), size);
      if (!options_.check && !held.append(block.data(), size, reason_)) return holdFailed();
    }
    if (isText && text.whole()) {
      if (options_.check) return kExitFound;
      if (!write(kMark, sizeof kMark)) return writeFailed();
      return writeHeld(held);
    }
    notText(nullptr);
    if (options_.check) return kExitDone;
    const int status = writeHeld(held);
    // After a fault the rest is read only to be copied.
    if (status != kExitDone || isText) return status;
    return copyRest(nullptr, 0);
  }

  int writeHeld(HeldBytes& held) {
    std::string heldReason;
    if (held.drain([this](const std::uint8_t* data, std::size_t size) { return write(data, size); },
                   heldReason)) {
      return kExitDone;
    }
    if (heldReason.empty()) return writeFailed();
    reason_ = std::move(heldReason);
    return holdFailed();
  }

  void notText(const char* wideMark) {
    if (options_.quiet) return;
    writeErr("bomcut-cli: " +
             (wideMark != nullptr
                  ? trf("standard input: not UTF-8 text (it begins with a %s mark)", {wideMark})
                  : tr("standard input: not UTF-8 text")) +
             "\n");
  }

  int readFailed() {
    writeErr("bomcut-cli: " + trf("read error: %s", {translated(reason_)}) + "\n");
    return kExitFailed;
  }
  int writeFailed() {
    writeErr("bomcut-cli: " + trf("write error: %s", {translated(reason_)}) + "\n");
    return kExitFailed;
  }
  int holdFailed() {
    writeErr("bomcut-cli: " +
             trf("standard input cannot be held until its end: %s", {translated(reason_)}) + "\n");
    return kExitFailed;
  }

  const Options& options_;
  std::string reason_;
};

}  // namespace

std::optional<int> runFilterIfAsked(const Options& options) {
  if (!options.standardStreams) return std::nullopt;
  std::string misuse;
  if (options.filesFrom) {
    misuse =
        tr("'-' alone filters standard input and takes no --files-from (a file named - is ./-)");
  } else if (options.editorconfig) {
    misuse = tr("--editorconfig needs the files' names and cannot filter standard input");
  }
  if (!misuse.empty()) {
    writeErr("bomcut-cli: " + trf("%s (see bomcut-cli --help)", {misuse}) + "\n");
    return kExitUsage;
  }
  try {
    return Filter(options).run();
  } catch (const std::bad_alloc&) {
    writeErr("bomcut-cli: " + tr("out of memory") + "\n");
    return kExitFailed;
  }
}

}  // namespace cli
