#include "platform/name_match.h"

#ifndef _WIN32
#include <fnmatch.h>
#endif

namespace platform {
namespace {

PathChar fold(PathChar c) {
  return (c >= 'a' && c <= 'z') ? static_cast<PathChar>(c - 'a' + 'A') : c;
}

}  // namespace

bool wildcardMatch(const PathString& mask, const PathString& name) {
  std::size_t m = 0, n = 0, starAt = PathString::npos, resumeAt = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || fold(mask[m]) == fold(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starAt = m++;
      resumeAt = n;
    } else if (starAt != PathString::npos) {
      m = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool nameMatches(const PathString& mask, const PathString& name) {
#ifdef _WIN32
  return wildcardMatch(mask, name);
#else
  return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
#endif
}

}  // namespace platform
