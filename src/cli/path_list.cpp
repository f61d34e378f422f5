/*
 * Turns the raw bytes of a list, from a file or standard input, into path strings for the
 * platform. The source is opened in a way that differs between Windows and POSIX, then read to its
 * end into one buffer through a reader callback. Only then is the encoding chosen from the leading
 * mark, the text split at line breaks or NULs, and each name converted. A failure at any stage
 * gives a list with a reason and no names, so callers need to look at the failure before using the
 * names.
 */
#include "cli/path_list.h"

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/long_path.h"
#include "platform/win32_handles.h"
#include "platform/win32_text.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_file.h"
#endif

namespace cli {
namespace {

using platform::PathString;

constexpr const char* kNulInLines = "the list holds NUL bytes: use -0";

// Turns one name of a list into the platform's path string; false when it is not text.
#ifdef _WIN32
bool nameFromBytes(std::string_view bytes, PathString& name) {
  // MultiByteToWideChar returns 0 for an empty input, which the check below would take for invalid
  // text.
  if (bytes.empty()) {
    name.clear();
    return true;
  }
  // Strict: a list in the ANSI code page would otherwise become names that were never meant.
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                       static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return false;
  // The measured size has no terminator in it, because the byte count was passed explicitly, so
  // the string is exactly as long as the name.
  name.assign(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                      name.data(), size);
  return true;
}

// UTF-16 is the platform's own: every name, even one with an unpaired surrogate, is kept.
bool nameFromUnits(std::u16string_view units, PathString& name) {
  name.assign(units.begin(), units.end());
  return true;
}
#else
// POSIX paths are plain bytes, so they are kept as they are without a UTF-8 check, and this
// conversion never refuses a name.
bool nameFromBytes(std::string_view bytes, PathString& name) {
  name.assign(bytes);
  return true;
}

// Expects a code point that is not a surrogate, which nameFromUnits sees to. For example, U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool nameFromUnits(std::u16string_view units, PathString& name) {
  name.clear();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // Each half of the pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600; the extra step of i then passes over the second half.
      appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00), name);
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      // A surrogate without its partner has no UTF-8 form, so the name is refused, and splitNames
      // refuses the whole list with it.
      return false;
    } else {
      appendUtf8(unit, name);
    }
  }
  return true;
}
#endif

// Splits text (bytes or UTF-16 units) into names and turns each into a path string.
template <typename Char, typename Convert>
PathList splitNames(std::basic_string_view<Char> text, bool nulSeparated, Convert convert,
                    const char* notText) {
  PathList list;
  const Char separator = nulSeparated ? Char(0) : Char('\n');
  // Checked before any name is made. The search goes by Char, so in UTF-16 the zero byte inside a
  // unit such as 0x0041 does not count as a NUL.
  if (!nulSeparated && text.find(Char(0)) != text.npos) {
    list.failure = kNulInLines;
    return list;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    // The last name needs no separator after it; start then lands past the end of the text and the
    // loop stops.
    if (end == text.npos) end = text.size();
    std::basic_string_view<Char> name = text.substr(start, end - start);
    // Only one CR is dropped, and only in line mode: "a\r\n\r\nb" gives "a" and "b", while with
    // NULs a CR stays part of the name.
    if (!nulSeparated && !name.empty() && name.back() == Char('\r')) name.remove_suffix(1);
    start = end + 1;
    if (name.empty()) continue;
    PathString path;
    if (!convert(name, path)) {
      // Drops the names gathered so far, so that a failure never comes with part of a list.
      list = PathList{};
      list.failure = notText;
      return list;
    }
    list.names.push_back(std::move(path));
  }
  return list;
}

#ifdef _WIN32
PathList readFromFile(const PathString& source, bool nulSeparated) {
  PathList list;
  // A list opened here is closed however its reading ends, by an exception too; the standard
  // input is the process's own.
  platform::FileHandle opened;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (source == L"-") {
    handle = GetStdHandle(STD_INPUT_HANDLE);
  } else {
    // CreateFileW, without the flag for backup semantics, refuses a folder with a mere access
    // error, so a folder is recognised first to give the clearer reason.
    if (platform::sharedFileSystem().KindOf(source) == platform::PathKind::Folder) {
      list.failure = "cannot be read: it is a folder";
      return list;
    }
    opened.reset(CreateFileW(platform::win32ApiPath(source).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened) {
      const DWORD error = GetLastError();
      // Worded as a missing path is.
      list.failure = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                         ? "no such file or folder"
                         : "cannot be read: " + platform::systemMessage(error);
      return list;
    }
    handle = opened.get();
  }
  // The callback holds a plain copy of the handle, which stays valid because opened lives until
  // the reading is over.
  list = readPathList(
      [handle](char* buffer, std::size_t size, std::string& reason) -> std::optional<std::size_t> {
        DWORD transferred = 0;
        if (ReadFile(handle, buffer, static_cast<DWORD>(size), &transferred, nullptr)) {
          return transferred;
        }
        const DWORD error = GetLastError();
        // A pipe whose writer has closed it is at its end.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        reason = platform::systemMessage(error);
        return std::nullopt;
      },
      nulSeparated);
  return list;
}
#else
PathList readFromFile(const PathString& source, bool nulSeparated) {
  PathList list;
  const bool standardInput = source == "-";
  // Closed however the reading ends, by an exception too.
  const platform::FileDescriptor opened(
      standardInput ? -1 : ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!standardInput && opened.get() < 0) {
    // Worded as a missing path is.
    list.failure = errno == ENOENT ? std::string("no such file or folder")
                                   : std::string("cannot be read: ") + std::strerror(errno);
    return list;
  }
  const int fd = standardInput ? STDIN_FILENO : opened.get();
  struct stat info;
  // POSIX lets a folder be opened for reading, so the open above does not catch it. Asking the
  // descriptor also covers a standard input redirected from a folder.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    list.failure = "cannot be read: it is a folder";
  } else {
    list = readPathList(
        [fd](char* buffer, std::size_t size, std::string& reason) -> std::optional<std::size_t> {
          for (;;) {
            const ssize_t count = ::read(fd, buffer, size);
            if (count >= 0) return static_cast<std::size_t>(count);
            if (errno == EINTR) continue;
            // A stream that a parent left in non-blocking mode has nothing yet: it is waited
            // on, as a blocking one would be.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
              pollfd wait{fd, POLLIN, 0};
              // Waits without a time limit, then reads again. A hang-up also ends the wait, and
              // the next read then reports the end of the stream.
              if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
            }
            reason = std::strerror(errno);
            return std::nullopt;
          }
        },
        nulSeparated);
  }
  return list;
}
#endif

}  // namespace

PathList parsePathList(std::string_view bytes, bool nulSeparated) {
  // substr stops at the end of the text, so a list shorter than the mark simply does not match.
  const auto begins = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  const bool little = begins("\xFF\xFE"), big = begins("\xFE\xFF");
  if (little || big) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) return PathList{{}, "the list is not valid UTF-16"};
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      const auto first = static_cast<unsigned char>(bytes[2 * i]);
      const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
      // The bytes are unsigned here, so one of 0x80 or more is not sign-extended into the other
      // half. Little end first, 41 30 becomes 0x41 | 0x30 << 8 = 0x3041.
      units[i] = static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
    }
    return splitNames(std::u16string_view(units), nulSeparated, nameFromUnits,
                      "the list is not valid UTF-16");
  }
  // Left in place, the mark would become part of the first name.
  if (begins("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return splitNames(bytes, nulSeparated, nameFromBytes, "the list is not valid UTF-8");
}

PathList readPathList(const ListReader& read, bool nulSeparated) {
  std::string bytes;
  std::string reason;
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kChunk);
    const std::optional<std::size_t> count = read(bytes.data() + had, kChunk, reason);
    if (!count) {
      if (had == 0) return PathList{{}, "cannot be read: " + reason};
      return PathList{{}, "cannot be read past byte " + std::to_string(had) + ": " + reason};
    }
    // Trims the buffer to what was really read, since a read may give less than a chunk; otherwise
    // the zero bytes from resize would end up in the list.
    bytes.resize(had + *count);
    if (*count == 0) break;
  }
  return parsePathList(bytes, nulSeparated);
}

// Since "-" means standard input here, a file of that name has to be given another way, such as
// "./-".
PathList readPathList(const PathString& source, bool nulSeparated) {
  return readFromFile(source, nulSeparated);
}

std::string listedNameFault(const PathString& name) {
#ifdef _WIN32
  if (name.find_first_of(L"*?") != PathString::npos) return "not a valid file name";
#else
  (void)name;
#endif
  return {};
}

bool namesLink(const PathString& path) { return platform::sharedFileSystem().NamesLink(path); }

}  // namespace cli
