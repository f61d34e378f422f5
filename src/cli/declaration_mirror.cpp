#include "cli/declaration_mirror.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include "cli/console.h"

#ifdef BOMCUT_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#endif

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string randomHex() {
  std::random_device random;
  const std::uint64_t value = (std::uint64_t(random()) << 32) ^ random();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 60; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 15];
  return text;
}

// The library's reading of the declarations above `file`, which it wants as a full path with
// forward slashes, in the code page the process runs in (UTF-8).
struct Reading {
  int status = 0;
  std::string errorFile;
  std::string charset;
  bool probed = false;
  std::string refused;  // not given to the library, and why
};

#ifdef BOMCUT_HAVE_EDITORCONFIG

std::string libraryPath(const platform::PathString& path) {
  std::string text = utf8(path);
#ifdef _WIN32
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  return text;
}

Reading readFor(const platform::PathString& file, const std::string& fileName,
                const std::string& probeKey) {
  Reading reading;
  // The library copies each section's pattern, after the folder's path escaped (up to twice its
  // length), into a buffer of 8,194 bytes on its stack, and never checks: a section name may be
  // 4,096 bytes long, so a longer path than this below the topmost .editorconfig would overrun it.
  constexpr std::size_t kLongestForTheLibrary = 2000;
  const std::string path = libraryPath(file);
  if (path.size() > kLongestForTheLibrary) {
    reading.status = -1;
    reading.refused = "its path is too long to be matched against the .editorconfig sections";
    return reading;
  }
#ifdef _WIN32
  // On Windows the library asks the system whether the path is relative, through the ANSI
  // functions, whose code page tables are not known to be safe to use from several threads at
  // once: on a loaded machine a full path was once said not to be one. One call at a time.
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> lock(oneAtATime);
#endif
  const editorconfig_handle handle = editorconfig_handle_init();
  if (handle == nullptr) {
    reading.status = EDITORCONFIG_PARSE_MEMORY_ERROR;
    return reading;
  }
  editorconfig_handle_set_conf_file_name(handle, fileName.c_str());
  reading.status = editorconfig_parse(path.c_str(), handle);
  if (reading.status > 0) {
    const char* where = editorconfig_handle_get_err_file(handle);
    if (where != nullptr) reading.errorFile = where;
  } else if (reading.status == 0) {
    for (int i = 0, count = editorconfig_handle_get_name_value_count(handle); i < count; ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &name, &value);
      // The library gives the names, and the values of the properties it knows, in lower case.
      const std::string property = name;
      if (property == "charset") reading.charset = value;
      if (property == probeKey) reading.probed = true;
    }
  }
  editorconfig_handle_destroy(handle);
  return reading;
}

std::string readingError(const Reading& reading, const std::string& shown) {
  if (!reading.refused.empty()) return reading.refused;
  if (reading.status > 0) {
    return shown + " cannot be read: an error in line " + std::to_string(reading.status);
  }
  return std::string(".editorconfig cannot be read: ") + editorconfig_get_error_msg(reading.status);
}

#else

Reading readFor(const platform::PathString&, const std::string&, const std::string&) {
  return Reading{-1, {}, {}, false};
}

std::string readingError(const Reading&, const std::string&) {
  return "--editorconfig is not available in this build";
}

#endif

}  // namespace

DeclarationMirror::DeclarationMirror()
    : fileName_(".ec-" + randomHex()), probeKey_("bomcut_probe_" + randomHex()) {}

DeclarationMirror::~DeclarationMirror() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove_all(fs::path(folder_), ignored);
}

bool DeclarationMirror::made(std::string& error) {
  if (!folder_.empty()) return true;
  std::error_code failed;
  const fs::path temporary = fs::temp_directory_path(failed);
  for (int attempt = 0; !failed && attempt < 16; ++attempt) {
    const fs::path candidate = temporary / ("bomcut-" + randomHex());
    // A folder made new, never one another user made first with the same name.
    if (fs::create_directory(candidate, failed)) {
      fs::permissions(candidate, fs::perms::owner_all, failed);
      if (failed) {
        std::error_code ignored;
        fs::remove(candidate, ignored);
        break;
      }
      // The file above every probe is what tells root = true: without it, no mirror at all.
      std::string unwritten;
      if (write(candidate.native() + platform::kPathSeparator + BOMCUT_PATH("probe"),
                "[*]\n" + probeKey_ + " = 1\n", unwritten)) {
        folder_ = candidate.native();
        return true;
      }
      std::error_code ignored;
      fs::remove_all(candidate, ignored);
      error = "no private folder for the declarations: " + unwritten;
      return false;
    }
  }
  error = "no private folder for the declarations: " +
          (failed ? failed.message() : std::string("every name taken"));
  return false;
}

bool DeclarationMirror::write(const platform::PathString& folder, const std::string& bytes,
                              std::string& error) {
  std::error_code failed;
  fs::create_directories(fs::path(folder), failed);
  std::ofstream out(fs::path(folder) / fileName_, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!failed && out) return true;
  error = "the declarations cannot be kept in " + utf8(folder) + ": " +
          (failed ? failed.message() : std::string("a write failed"));
  return false;
}

platform::PathString DeclarationMirror::newChain(std::string& error) {
  if (!made(error)) return {};
  const std::string name = "c" + std::to_string(chains_++);
  return platform::joinPath(folder_, platform::PathString(name.begin(), name.end()));
}

bool DeclarationMirror::place(const platform::PathString& folder, const std::string& bytes,
                              const std::string& shown, std::string& error) {
  std::string failed;
  if (write(folder, bytes, failed)) return true;
  error = shown + " cannot be read: " + failed;
  return false;
}

bool DeclarationMirror::endsSearch(const std::string& bytes, const std::string& shown,
                                   std::string& error) {
  if (!made(error)) return false;
  const platform::PathString probe = platform::joinPath(folder_, BOMCUT_PATH("probe"));
  const platform::PathString below = platform::joinPath(probe, BOMCUT_PATH("s"));
  if (!place(below, bytes, shown, error)) return false;
  // root = true clears what the file above declared for every file.
  const Reading reading =
      readFor(platform::joinPath(below, BOMCUT_PATH("f")), fileName_, probeKey_);
  if (reading.status != 0) {
    error = readingError(reading, shown);
    return false;
  }
  return !reading.probed;
}

std::string DeclarationMirror::charsetOf(const platform::PathString& file, std::string& error) {
  const Reading reading = readFor(file, fileName_, probeKey_);
  // Each file kept was read through once already; what fails here is the library itself.
  if (reading.status != 0) error = readingError(reading, "an .editorconfig above it");
  return reading.charset;
}

}  // namespace cli
