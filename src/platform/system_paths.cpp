#include "platform/system_paths.h"

#include <filesystem>
#include <system_error>

namespace platform {

PathString systemFullPath(const PathString& path) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ignored);
  return full.empty() ? path : full.native();
}

PathString systemResolvedPath(const PathString& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
  if (error || full.empty()) {
    full = std::filesystem::absolute(std::filesystem::path(path), error).lexically_normal();
  }
  PathString text = full.native();
  while (text.size() > 1 && isPathSeparator(text.back())) text.pop_back();
  return text;
}

}  // namespace platform
