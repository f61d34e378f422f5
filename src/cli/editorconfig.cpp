#include "cli/editorconfig.h"

#ifdef BOMCUT_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#endif

namespace cli {

#ifdef BOMCUT_HAVE_EDITORCONFIG

bool editorconfigAvailable() { return true; }

CharsetDeclaration declaredCharset(const platform::PathString& path) {
  CharsetDeclaration declaration;
  // The library matches sections against the full path, and refuses any other.
  std::error_code failed;
  const std::filesystem::path full = std::filesystem::absolute(path, failed);
  if (failed) {
    declaration.error = "its full path cannot be had: " + failed.message();
    return declaration;
  }
  // The library keeps no state between calls, but says nothing of threads: one call at a time.
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> lock(oneAtATime);
  const editorconfig_handle handle = editorconfig_handle_init();
  if (handle == nullptr) {
    declaration.error = "no memory to read .editorconfig";
    return declaration;
  }
  // The library takes narrow paths; on Windows the program's narrow calls are UTF-8.
  const std::u8string narrow = full.lexically_normal().u8string();
  const int status = editorconfig_parse(reinterpret_cast<const char*>(narrow.c_str()), handle);
  if (status != 0) {
    const char* file = editorconfig_handle_get_err_file(handle);
    declaration.error =
        status > 0 && file != nullptr
            ? std::string(file) + " cannot be read: an error in line " + std::to_string(status)
            : std::string(".editorconfig cannot be read: ") + editorconfig_get_error_msg(status);
  } else {
    for (int i = 0, count = editorconfig_handle_get_name_value_count(handle); i < count; ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &name, &value);
      // The library gives the names, and the values of the properties it knows, in lower case.
      if (std::string(name) == "charset") declaration.charset = value;
    }
    if (declaration.charset == "utf-8") declaration.mark = CharsetDeclaration::Mark::Remove;
    if (declaration.charset == "utf-8-bom") declaration.mark = CharsetDeclaration::Mark::Add;
  }
  editorconfig_handle_destroy(handle);
  return declaration;
}

#else

bool editorconfigAvailable() { return false; }

CharsetDeclaration declaredCharset(const platform::PathString&) {
  CharsetDeclaration declaration;
  declaration.error = "--editorconfig is not available in this build";
  return declaration;
}

#endif

}  // namespace cli
