/*
 * Converts text between UTF-16 and UTF-8 and turns Windows error codes into short UTF-8 messages.
 * A message request reads the process-wide language choice, asks Windows for the text, trims its
 * ending and converts it. In English mode a fixed table stands in when Windows has no English
 * text. The bare number is the last resort in both modes.
 */
#include "platform/win32_text.h"

#include <atomic>

namespace platform {

namespace {

// Atomic, so that reading the choice for a message is no data race with a thread that sets it.
std::atomic<SystemMessageLanguage> messageLanguage{SystemMessageLanguage::user};

// A localized Windows carries its messages in its own language only, unless an English
// language pack is installed: these are the English system's words for what files meet.
struct EnglishMessage {
  DWORD code;
  const char* text;
};
// The texts carry no final full stop, because formatted() strips it from the system's own messages
// and both sources must read alike. Each code stands here once, so the order does not matter.
constexpr EnglishMessage kEnglishMessages[] = {
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified"},
    {ERROR_ACCESS_DENIED, "Access is denied"},
    {ERROR_INVALID_HANDLE, "The handle is invalid"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation"},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified"},
    {ERROR_WRITE_PROTECT, "The media is write protected"},
    {ERROR_NOT_READY, "The device is not ready"},
    {ERROR_CRC, "Data error (cyclic redundancy check)"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process"},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the "
     "file"},
    {ERROR_HANDLE_DISK_FULL, "The disk is full"},
    {ERROR_NOT_SUPPORTED, "The request is not supported"},
    {ERROR_BAD_NETPATH, "The network path was not found"},
    {ERROR_UNEXP_NET_ERR, "An unexpected network error occurred"},
    {ERROR_NETNAME_DELETED, "The specified network name is no longer available"},
    {ERROR_BAD_NET_NAME, "The network name cannot be found"},
    {ERROR_FILE_EXISTS, "The file exists"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect"},
    {ERROR_DISK_FULL, "There is not enough space on the disk"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect"},
    {ERROR_BAD_PATHNAME, "The specified path is invalid"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long"},
    {ERROR_DIRECTORY, "The directory name is invalid"},
    {ERROR_CANT_ACCESS_FILE, "The file cannot be accessed by the system"},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system"},
    {ERROR_USER_MAPPED_FILE,
     "The requested operation cannot be performed on a file with a user-mapped section open"},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error"},
    {ERROR_FILE_CORRUPT, "The file or directory is corrupted and unreadable"},
};

std::wstring formatted(DWORD code, DWORD languageId) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER Windows allocates the text itself and stores its address through this
  // argument, hence the cast from a pointer to a pointer; LocalFree must release it.
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed for
  // them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, languageId, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A length of 0 means there is no text for this code in this language; the empty string tells
  // systemMessage to fall back.
  std::wstring message = length != 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  // Strips from the end in any mix: "Access is denied.\r\n" loses \n, then \r, then the full stop.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

std::string utf8FromWide(const std::wstring& text) {
  // The conversion call fails on a length of 0, so empty text must not reach it.
  if (text.empty()) return {};
  // The first call only measures, the second fills. As the length is passed, no terminator is
  // counted and embedded nulls are kept: a lone U+00E9 is one wide unit and gives size 2.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  // Counts wide units, not characters: one outside the basic plane takes four bytes in UTF-8 and
  // two units here.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

void setSystemMessageLanguage(SystemMessageLanguage language) { messageLanguage = language; }

std::string systemMessage(DWORD code) {
  if (messageLanguage == SystemMessageLanguage::english) {
    // Asked for by language, the system answers in English or not at all: never in the
    // user's language instead.
    const std::wstring message = formatted(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!message.empty()) return utf8FromWide(message);
    // Reached only when Windows has no English text: code 2 then gives "The system cannot find the
    // file specified", while code 1, which is not in the table, gives "error 1".
    for (const EnglishMessage& known : kEnglishMessages) {
      if (known.code == code) return known.text;
    }
    return "error " + std::to_string(code);
  }
  // Language 0 leaves the choice to Windows, which tries its own sequence of languages.
  const std::wstring message = formatted(code, 0);
  if (message.empty()) return "error " + std::to_string(code);
  return utf8FromWide(message);
}

}  // namespace platform
