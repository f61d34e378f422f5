/*
 * Reads the rules of one ignore file and answers whether a path falls under them. The constructor
 * trims and classifies each line once, so that decide() can settle plain names and "*.ext" rules
 * by comparing bytes and leave the rest to match(), a recursive wildcard matcher on NUL-terminated
 * text. decide() walks the rules from last to first and stops at the first hit. After construction
 * nothing changes the rules, and decide() is const.
 */
#include "cli/ignore_rules.h"

#include <cstring>
#include <utility>

namespace cli {
namespace {

// The two aborts tell an outer star when further tries are pointless. kAbortAll: the text ran out
// or the pattern is malformed, so a later start cannot help. kAbortToStarStar: a single star met a
// '/', which only an enclosing "**" can get past.
enum Result { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };

unsigned char folded(unsigned char c, bool fold) {
  return fold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Compares ASCII ranges directly, so the locale has no say and bytes from 128 up belong to no
// class. An unrecognized name clears `known`, which makes match() give up on the whole pattern.
bool inClass(const std::string& name, unsigned char c, bool& known) {
  known = true;
  const auto between = [c](char low, char high) { return c >= low && c <= high; };
  if (name == "alnum") return between('a', 'z') || between('A', 'Z') || between('0', '9');
  if (name == "alpha") return between('a', 'z') || between('A', 'Z');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 32 || c == 127;
  if (name == "digit") return between('0', '9');
  if (name == "graph") return c > 32 && c < 127;
  if (name == "lower") return between('a', 'z');
  if (name == "print") return c >= 32 && c < 127;
  if (name == "punct") {
    return (c > 32 && c < 127) && !(between('a', 'z') || between('A', 'Z') || between('0', '9'));
  }
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return between('A', 'Z');
  if (name == "xdigit") return between('0', '9') || between('a', 'f') || between('A', 'F');
  known = false;
  return false;
}

// Always with slashes counting as folder bounds, as ignore rules are matched. The abort
// answers keep a pattern of many stars from trying every split of a long name.
Result match(const unsigned char* p, const unsigned char* text, bool fold) {
  const unsigned char* const pattern = p;
  for (; *p != '\0'; ++text, ++p) {
    unsigned char t = *text;
    unsigned char c = *p;
    // A star may still match nothing at the end of the text, so it alone goes on.
    if (t == '\0' && c != '*') return kAbortAll;
    t = folded(t, fold);
    c = folded(c, fold);
    switch (c) {
      case '\\':
        // A backslash at the pattern's end reads the terminator here; t is not NUL at this point,
        // so the match fails before p can step past the end.
        c = folded(*++p, fold);
        if (t != c) return kNoMatch;
        continue;
      default:
        if (t != c) return kNoMatch;
        continue;
      case '?':
        if (t == '/') return kNoMatch;
        continue;
      case '*': {
        bool slashes = false;
        if (*++p == '*') {
          const unsigned char* before = p - 2;
          while (*++p == '*') {
          }
          // "**" crosses folders only as a whole part of the path. In "a**b" the stars act as one
          // and stop at '/'.
          if ((before < pattern || *before == '/') &&
              (*p == '\0' || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
            // "**/": nothing at all first, then any run of folders.
            if (p[0] == '/' && match(p + 1, text, fold) == kMatch) return kMatch;
            slashes = true;
          }
        }
        if (*p == '\0') {
          if (!slashes && std::strchr(reinterpret_cast<const char*>(text), '/') != nullptr) {
            return kNoMatch;
          }
          return kMatch;
        }
        if (!slashes && *p == '/') {
          // One star and a slash: the rest of this part of the path.
          const char* slash = std::strchr(reinterpret_cast<const char*>(text), '/');
          if (slash == nullptr) return kNoMatch;
          // The loop's own increment then steps over both slashes together.
          text = reinterpret_cast<const unsigned char*>(slash);
          break;
        }
        // Tries the rest of the pattern at each position. For "*.c" on "ab/x.c" the tries at 'a',
        // 'b' and '/' fail, and the slash ends the search.
        for (;; ++text) {
          t = *text;
          if (t == '\0') break;
          const Result result = match(p, text, fold);
          if (result != kNoMatch) {
            if (!slashes || result != kAbortToStarStar) return result;
          } else if (!slashes && t == '/') {
            return kAbortToStarStar;
          }
        }
        return kAbortAll;
      }
      case '[': {
        c = *++p;
        if (c == '^') c = '!';
        const bool negated = c == '!';
        if (negated) c = *++p;
        // Zero means that no range can start here, so a '-' that comes first, or after a range or
        // class, stands for itself. The loop tests for ']' only after one member, which lets
        // "[]a]" contain a ']'.
        unsigned char previous = 0;
        bool matched = false;
        do {
          if (c == '\0') return kAbortAll;
          if (c == '\\') {
            c = *++p;
            if (c == '\0') return kAbortAll;
            if (t == c) matched = true;
          } else if (c == '-' && previous != 0 && p[1] != '\0' && p[1] != ']') {
            c = *++p;
            if (c == '\\') {
              c = *++p;
              if (c == '\0') return kAbortAll;
            }
            if (t <= c && t >= previous) matched = true;
            // The text was lowered but the bounds were not, so 'q' is tried as 'Q' too and falls
            // in "[A-Z]".
            if (fold && t >= 'a' && t <= 'z') {
              const unsigned char upper = static_cast<unsigned char>(t - 'a' + 'A');
              if (upper <= c && upper >= previous) matched = true;
            }
            c = 0;
          } else if (c == '[' && p[1] == ':') {
            const unsigned char* start = p += 2;
            while (*p != '\0' && *p != ']') ++p;
            if (*p == '\0') return kAbortAll;
            if (p - start < 1 || p[-1] != ':') {
              // No ":]": a bracket of its own.
              p = start - 2;
              c = '[';
              if (t == c) matched = true;
              continue;
            }
            bool known = false;
            const std::string name(reinterpret_cast<const char*>(start),
                                   static_cast<std::size_t>(p - start - 1));
            if (inClass(name, t, known)) matched = true;
            if (!known) return kAbortAll;
            if (fold && name == "upper" && t >= 'a' && t <= 'z') matched = true;
            c = 0;
          } else if (t == c) {
            matched = true;
          }
        } while (previous = c, (c = *++p) != ']');
        // Even a negated bracket such as "[!a]" must not match a '/'.
        if (matched == negated || t == '/') return kNoMatch;
        continue;
      }
    }
  }
  return *text != '\0' ? kNoMatch : kMatch;
}

// A backslash counts too: only match() removes escapes, so a rule like "\#x" cannot be compared
// byte for byte.
bool hasWildcard(const std::string& text) {
  return text.find_first_of("*?[\\") != std::string::npos;
}

}  // namespace

bool wildMatch(const std::string& pattern, const std::string& text, bool fold) {
  return match(reinterpret_cast<const unsigned char*>(pattern.c_str()),
               reinterpret_cast<const unsigned char*>(text.c_str()), fold) == kMatch;
}

namespace {

bool matchFrom(const std::string& pattern, const std::string& path, std::size_t from, bool fold) {
  return match(reinterpret_cast<const unsigned char*>(pattern.c_str()),
               reinterpret_cast<const unsigned char*>(path.c_str() + from), fold) == kMatch;
}

}  // namespace

IgnoreRules::IgnoreRules(const std::string& bytes, std::string base) : base_(std::move(base)) {
  std::size_t begin = 0;
  // A mark at the start is no part of the first rule.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) begin = 3;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(begin, end - begin);
    begin = end + 1;
    if (end < bytes.size() && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Trailing spaces go, unless a backslash keeps one.
    std::size_t lastSpace = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == ' ') {
        if (lastSpace == std::string::npos) lastSpace = i;
        continue;
      }
      if (line[i] == '\\' && ++i == line.size()) {
        lastSpace = std::string::npos;
        break;
      }
      lastSpace = std::string::npos;
    }
    if (lastSpace != std::string::npos) line.resize(lastSpace);
    Rule rule;
    if (!line.empty() && line[0] == '!') {
      rule.negated = true;
      line.erase(0, 1);
    }
    if (!line.empty() && line.back() == '/') {
      rule.folderOnly = true;
      line.pop_back();
    }
    // Also drops lines that held only spaces, "!" or "/".
    if (line.empty()) continue;
    // Decided after the trailing slash went but before a leading one does: "build/" applies at any
    // depth, "/build" only directly in the base folder.
    rule.anyFolder = line.find('/') == std::string::npos;
    if (!rule.anyFolder && line[0] == '/') line.erase(0, 1);
    rule.literal = !hasWildcard(line);
    // "*.log", the commonest rule, is a comparison of the name's end.
    rule.suffix = rule.anyFolder && line.size() > 1 && line[0] == '*' && !hasWildcard(line.substr(1));
    rule.pattern = std::move(line);
    rules_.push_back(std::move(rule));
  }
}

IgnoreRules::Answer IgnoreRules::decide(const std::string& path, std::size_t name, bool folder,
                                        bool fold) const {
  // The last matching rule wins, so a later "!keep.log" overrides an earlier "*.log".
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    const Rule& rule = *it;
    if (rule.folderOnly && !folder) continue;
    bool matched = false;
    if (rule.anyFolder) {
      // The shortcuts compare exact bytes, so folding always takes the matcher.
      if (rule.literal && !fold) {
        matched = path.size() - name == rule.pattern.size() &&
                  path.compare(name, std::string::npos, rule.pattern) == 0;
      } else if (rule.suffix && !fold) {
        const std::size_t length = rule.pattern.size() - 1;
        // The length check keeps the compared tail inside the last part; a name that is just
        // ".log" still matches "*.log", the star taking nothing.
        matched = path.size() - name >= length &&
                  path.compare(path.size() - length, length, rule.pattern, 1, length) == 0;
      } else {
        matched = matchFrom(rule.pattern, path, name, fold);
      }
    } else {
      if (path.size() <= base_.size() || path.compare(0, base_.size(), base_) != 0) continue;
      if (rule.literal && !fold) {
        matched = path.size() - base_.size() == rule.pattern.size() &&
                  path.compare(base_.size(), std::string::npos, rule.pattern) == 0;
      } else {
        matched = matchFrom(rule.pattern, path, base_.size(), fold);
      }
    }
    if (matched) return rule.negated ? Answer::Kept : Answer::Ignored;
  }
  return Answer::None;
}

}  // namespace cli
