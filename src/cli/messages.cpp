#include "cli/messages.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#ifdef _WIN32
#include <windows.h>
#endif

// The text of po/ru.po, put into the program by the build (messages_catalog.cpp.in), so that
// the static .exe stays one file and needs no folder of catalogs beside it.
extern const char kRussianCatalogPo[];

namespace cli {
namespace {

std::atomic<Language> current{Language::english};

// A language tag of the environment ("ru_RU.UTF-8", "ru", "en_GB@euro") to the languages we
// have; nothing for any other.
bool languageOfTag(std::string_view tag, Language& language) {
  const std::string_view code = tag.substr(0, tag.find_first_of("_.@-"));
  if (code == "ru") {
    language = Language::russian;
    return true;
  }
  if (code == "en") {
    language = Language::english;
    return true;
  }
  return false;
}

std::string unquoted(std::string_view line) {
  std::string text;
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  if (open == std::string_view::npos || close <= open) return text;
  for (std::size_t at = open + 1; at < close; ++at) {
    if (line[at] != '\\' || at + 1 >= close) {
      text += line[at];
      continue;
    }
    const char escaped = line[++at];
    text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
  }
  return text;
}

// The entries of a .po file that are translated and not marked fuzzy; the header (the empty
// msgid) is left out.
std::vector<std::pair<std::string, std::string>> parsedCatalog(std::string_view po) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string id, text;
  std::string* filling = nullptr;
  bool fuzzy = false;
  const auto finish = [&] {
    if (!id.empty() && !text.empty() && !fuzzy) entries.emplace_back(id, text);
    id.clear();
    text.clear();
    filling = nullptr;
    fuzzy = false;
  };
  for (std::size_t begin = 0; begin < po.size();) {
    std::size_t end = po.find('\n', begin);
    if (end == std::string_view::npos) end = po.size();
    const std::string_view line = po.substr(begin, end - begin);
    begin = end + 1;
    if (line.rfind("#,", 0) == 0) {
      if (filling == &text) finish();
      fuzzy = line.find("fuzzy") != std::string_view::npos;
    } else if (line.rfind("msgid ", 0) == 0) {
      if (filling == &text) finish();
      id = unquoted(line);
      filling = &id;
    } else if (line.rfind("msgstr ", 0) == 0) {
      text = unquoted(line);
      filling = &text;
    } else if (!line.empty() && line.front() == '"' && filling != nullptr) {
      *filling += unquoted(line);
    } else if (line.empty() && filling == &text) {
      finish();
    }
  }
  finish();
  return entries;
}

struct Catalog {
  std::unordered_map<std::string, std::string> exact;
  // The texts with %s places, as their English parts between the places; the one with the
  // most English is tried first, so that "cannot be read past byte %s: %s" wins over
  // "cannot be read: %s".
  struct Pattern {
    std::vector<std::string> parts;
    const std::string* russian;
    std::size_t literal;
  };
  std::vector<Pattern> patterns;
};

std::vector<std::string> partsOf(const std::string& english) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = english.find("%s"); at != std::string::npos;
       at = english.find("%s", from)) {
    parts.push_back(english.substr(from, at - from));
    from = at + 2;
  }
  parts.push_back(english.substr(from));
  return parts;
}

const Catalog& russian() {
  static const Catalog catalog = [] {
    Catalog made;
    for (const auto& [english, text] : russianCatalog()) {
      made.exact.emplace(english, text);
      if (english.find("%s") == std::string::npos) continue;
      std::vector<std::string> parts = partsOf(english);
      std::size_t literal = 0;
      for (const std::string& part : parts) literal += part.size();
      made.patterns.push_back({std::move(parts), &made.exact.at(english), literal});
    }
    std::stable_sort(made.patterns.begin(), made.patterns.end(),
                     [](const auto& a, const auto& b) { return a.literal > b.literal; });
    return made;
  }();
  return catalog;
}

// The translation with its places filled: %s takes the next value, %N$s the Nth.
std::string filled(const std::string& text, const std::vector<std::string>& values) {
  std::string result;
  std::size_t next = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%' || at + 1 >= text.size()) {
      result += text[at];
      continue;
    }
    if (text[at + 1] == 's') {
      if (next < values.size()) result += values[next];
      ++next;
      ++at;
      continue;
    }
    std::size_t digits = at + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > at + 1 && text.compare(digits, 2, "$s") == 0) {
      const std::size_t index = std::stoul(text.substr(at + 1, digits - at - 1));
      if (index >= 1 && index <= values.size()) result += values[index - 1];
      at = digits + 1;
      continue;
    }
    result += text[at];
  }
  return result;
}

// Whether the text reads as the parts with values between them, from part `part` on at
// `at`; the values found are appended. Every place where a part occurs is tried, since a
// value (a path, the system's words) can hold the part's own words.
bool matches(const std::string& text, const std::vector<std::string>& parts, std::size_t part,
             std::size_t at, std::vector<std::string>& values) {
  const std::string& last = parts.back();
  if (part + 1 == parts.size()) {
    if (text.size() < at + last.size() ||
        text.compare(text.size() - last.size(), last.size(), last) != 0) {
      return false;
    }
    values.push_back(text.substr(at, text.size() - last.size() - at));
    return true;
  }
  const std::string& between = parts[part];
  for (std::size_t found = text.find(between, at); found != std::string::npos;
       found = text.find(between, found + 1)) {
    values.push_back(text.substr(at, found - at));
    if (matches(text, parts, part + 1, found + between.size(), values)) return true;
    values.pop_back();
    if (between.empty()) break;
  }
  return false;
}

std::string clausesTranslated(const Catalog& catalog, const std::string& english, int depth);

std::string translatedBy(const Catalog& catalog, const std::string& english, int depth,
                         bool byClauses = true) {
  if (const auto found = catalog.exact.find(english); found != catalog.exact.end()) {
    return found->second;
  }
  if (depth > 4 || english.empty()) return english;
  // Clauses first: a text with %s places could take a clause and the ones after it as one
  // value ("bytes %s to %s are left over").
  if (byClauses) {
    if (std::string said = clausesTranslated(catalog, english, depth); said != english) return said;
  }
  for (const Catalog::Pattern& pattern : catalog.patterns) {
    const std::string& first = pattern.parts.front();
    if (english.compare(0, first.size(), first) != 0) continue;
    std::vector<std::string> values;
    if (!matches(english, pattern.parts, 1, first.size(), values)) continue;
    for (std::string& value : values) value = translatedBy(catalog, value, depth + 1);
    return filled(*pattern.russian, values);
  }
  return english;
}

// Where a rewrite could not be put back, the engine says where which bytes are in clauses
// joined by ", ", as many as the case has: the text is translated clause by clause, and only
// when the catalog knows every clause, so that a path or the system's words holding ", " are
// never cut into pieces.
std::string clausesTranslated(const Catalog& catalog, const std::string& english, int depth) {
  if (english.find(", ") == std::string::npos) return english;
  std::string result;
  for (std::size_t begin = 0; begin <= english.size();) {
    std::size_t end = english.find(", ", begin);
    if (end == std::string::npos) end = english.size();
    const std::string clause = english.substr(begin, end - begin);
    const std::string said = translatedBy(catalog, clause, depth + 1, false);
    if (said == clause) return english;
    result += (begin == 0 ? "" : ", ") + said;
    begin = end + 2;
  }
  return result;
}

}  // namespace

Language languageOfEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                               const char* lang) {
  const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  const char* locale = set(lcAll) ? lcAll : set(lcMessages) ? lcMessages : set(lang) ? lang : "";
  const std::string_view name = locale;
  // gettext passes LANGUAGE over in the C locale, where a program speaks its own language.
  if (name.empty() || name == "C" || name == "POSIX") return Language::english;
  Language chosen = Language::english;
  if (set(language)) {
    const std::string_view list = language;
    for (std::size_t begin = 0; begin <= list.size();) {
      std::size_t end = list.find(':', begin);
      if (end == std::string_view::npos) end = list.size();
      if (languageOfTag(list.substr(begin, end - begin), chosen)) return chosen;
      begin = end + 1;
    }
  }
  return languageOfTag(name, chosen) ? chosen : Language::english;
}

Language userLanguage() {
#ifdef _WIN32
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN ? Language::russian
                                                                   : Language::english;
#else
  return languageOfEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                               std::getenv("LC_MESSAGES"), std::getenv("LANG"));
#endif
}

void setLanguage(Language language) { current = language; }
Language currentLanguage() { return current; }

const std::vector<std::pair<std::string, std::string>>& russianCatalog() {
  static const std::vector<std::pair<std::string, std::string>> entries =
      parsedCatalog(kRussianCatalogPo);
  return entries;
}

std::string tr(const char* english) {
  if (current == Language::english) return english;
  const Catalog& catalog = russian();
  const auto found = catalog.exact.find(english);
  return found == catalog.exact.end() ? std::string(english) : found->second;
}

std::string trf(const char* english, std::initializer_list<std::string> values) {
  return filled(tr(english), std::vector<std::string>(values));
}

std::string translated(const std::string& english) {
  if (current == Language::english) return english;
  return translatedBy(russian(), english, 0);
}

}  // namespace cli
