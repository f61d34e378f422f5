/*
 * Splits mask lists and tests file names against masks. splitMasks yields the kind of vector that
 * nameMatchesAny takes, which stops at the first mask nameMatches accepts; wildcardMatch stands
 * apart and calls no system function.
 */
#include "platform/name_match.h"

#ifdef _WIN32
#include <windows.h>
#include <shlwapi.h>
#else
#include <fnmatch.h>
#endif

#include <algorithm>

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
      // After a mismatch the last star takes one more character and matching restarts behind it.
      // With mask *ab and name aab, b fails against the second a, so resumeAt goes from 0 to 1 and
      // ab then fits.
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
  // One pattern: the list is split before, so a ';' never reaches here as a separator.
  return PathMatchSpecExW(name.c_str(), mask.c_str(), PMSF_NORMAL) == S_OK;
#else
  return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
#endif
}

// With no masks the answer is false.
bool nameMatchesAny(const std::vector<PathString>& masks, const PathString& name) {
  return std::any_of(masks.begin(), masks.end(),
                     [&](const PathString& mask) { return nameMatches(mask, name); });
}

std::vector<PathString> splitMasks(const PathString& list) {
  const auto blank = [](PathChar c) { return c == ' ' || c == '\t'; };
  std::vector<PathString> masks;
  std::size_t begin = 0;
  // Without a further ';' end is list.size(), so begin becomes one more and the loop stops; an
  // empty list gives no masks.
  while (begin <= list.size()) {
    std::size_t end = list.find(';', begin);
    if (end == PathString::npos) end = list.size();
    std::size_t first = begin, last = end;
    while (first < last && blank(list[first])) ++first;
    while (last > first && blank(list[last - 1])) --last;
    if (last > first) masks.push_back(list.substr(first, last - first));
    begin = end + 1;
  }
  return masks;
}

bool maskHoldsSeparator(const PathString& mask) {
  return std::any_of(mask.begin(), mask.end(), isPathSeparator);
}

}  // namespace platform
