/*
 * Reads settings text made of bracketed sections and "name = value" lines, and answers only where
 * the lines leave no doubt. charsetForEveryFile looks for a charset that holds for all files.
 * sectionsByEnding turns each section header into the name endings it covers, and endingKey works
 * out from that result which sections a name falls under. These three return nullopt for what they
 * cannot settle, which is not the same as having found nothing.
 */
#include "cli/declaration_lines.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace cli {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string lower(text);
  // The cast matters where char is signed: std::tolower is undefined for the negative values that
  // bytes from 0x80 up would have.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Far below any line length at which a reader would split the line.
constexpr std::size_t kLongestLine = 200;

}  // namespace

// The word counts anywhere, in a comment or inside a longer name too, so true means only that the
// lines must be read. Only the text's side is lowered, so kName has to stay in lower case.
bool mayDeclareCharset(const std::string& bytes) {
  static constexpr std::string_view kName = "charset";
  return std::search(bytes.begin(), bytes.end(), kName.begin(), kName.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != bytes.end();
}

// "[*]" followed by "charset = UTF-8" gives declared with the value "utf-8"; a later such line
// replaces the value. Text that sets no charset gives the result as it was constructed, not
// nullopt.
std::optional<CharsetForEveryFile> charsetForEveryFile(const std::string& bytes) {
  CharsetForEveryFile result;
  // A leading mark, a NUL or a lone carriage return each leave a doubt how the lines are read.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  enum class Section { Preamble, Every, Other } section = Section::Preamble;
  bool charsetInSection = false;
  for (std::size_t begin = 0; begin < bytes.size();) {
    std::size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLongestLine || line.find('\r') != std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    const bool indented = isBlank(line.front());
    const bool naming = mayDeclareCharset(std::string(text));
    // An indented line may go on with the value of the line before, or be a section.
    if (indented && (naming || charsetInSection || text.front() == '[')) return std::nullopt;
    // Headers are dealt with before the test of naming, so a section such as [charset.txt] is not
    // taken for a declaration.
    if (text.front() == '[') {
      section = text == "[*]" ? Section::Every : Section::Other;
      charsetInSection = false;
      continue;
    }
    if (!naming) continue;
    const std::size_t equals = text.find('=');
    // A charset outside [*] would hold for some files only, so the whole answer is withheld
    // instead of this line being skipped.
    if (section != Section::Every || equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = trimmed(text.substr(0, equals));
    const std::string_view value = trimmed(text.substr(equals + 1));
    // The name must be the whole word: "my_charset = x" gives nullopt. So does "charset = utf-8 ;
    // old", whose end could be read as a comment or as part of the value.
    if (lowered(name) != "charset" || value.empty() ||
        value.find_first_of(";#:=") != std::string_view::npos) {
      return std::nullopt;
    }
    result.declared = true;
    result.value = lowered(value);
    charsetInSection = true;
  }
  return result;
}

}  // namespace cli

namespace cli {
namespace {

bool plainNamePart(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

// Gives one entry for each header, in the text's order and with repeats kept, because endingKey
// goes by position. [*.md] gives ".md", and [*] gives the empty ending, which fits every name. One
// header of another form makes the whole answer nullopt.
std::optional<SectionEndings> sectionsByEnding(const std::string& bytes) {
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  SectionEndings sections;
  std::string_view rest(bytes);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > kLongestLine) return std::nullopt;
    while (!line.empty() && (isBlank(line.front()) || line.front() == '\r' ||
                             line.front() == '\v' || line.front() == '\f')) {
      line.remove_prefix(1);
    }
    while (!line.empty() && (isBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() != '[') continue;
    if (line.size() < 3 || line.back() != ']' || line[1] != '*') return std::nullopt;
    // Takes off the two characters in front and the bracket behind: [*.{c,h}] has 9 characters and
    // leaves the 6 of .{c,h}.
    const std::string_view after = line.substr(2, line.size() - 3);
    std::vector<std::string> endings;
    if (after.empty()) {
      endings.emplace_back();
    } else if (plainNamePart(after)) {
      endings.emplace_back(after);
    } else {
      // "*.{c,h}": a plain start, then two or more plain alternatives.
      const std::size_t open = after.find('{');
      if (open == std::string_view::npos || after.back() != '}') return std::nullopt;
      const std::string_view start = after.substr(0, open);
      if (!start.empty() && !plainNamePart(start)) return std::nullopt;
      // Leaves out both braces: in .{c,h} the brace is at 1, so 6 - 1 - 2 = 3 characters remain,
      // and the endings become ".c" and ".h". An empty alternative, as in {c,}, is refused by
      // plainNamePart.
      std::string_view alternatives = after.substr(open + 1, after.size() - open - 2);
      for (;;) {
        const std::size_t comma = alternatives.find(',');
        const std::string_view one = alternatives.substr(0, comma);
        if (!plainNamePart(one)) return std::nullopt;
        endings.push_back(std::string(start) + std::string(one));
        if (comma == std::string_view::npos) break;
        alternatives.remove_prefix(comma + 1);
      }
      if (endings.size() < 2) return std::nullopt;
    }
    sections.push_back(std::move(endings));
  }
  return sections;
}

// Each section adds two digits, for a match as written and for one that ignores case. With the
// endings ".txt" and then "", the name a.TXT gives "0111" and a.txt gives "1111". Names with equal
// keys fall under the same sections in both readings. No sections give an empty key.
std::optional<std::string> endingKey(const SectionEndings& sections, const std::string& name) {
  // Only printable ASCII without slashes is accepted; the folding below goes byte by byte and
  // could not pair the cases of a letter that takes several bytes.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '/' && c != '\\';
      })) {
    return std::nullopt;
  }
  const auto endsWith = [&name](const std::string& ending, bool fold) {
    // Keeps the subtraction below from wrapping. Equal lengths pass, so ".md" fits a file named
    // just .md.
    if (ending.size() > name.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
      char a = name[name.size() - ending.size() + i];
      char b = ending[i];
      if (fold) {
        a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
        b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
      }
      if (a != b) return false;
    }
    return true;
  };
  std::string key;
  for (const std::vector<std::string>& endings : sections) {
    for (const bool fold : {false, true}) {
      key += std::any_of(endings.begin(), endings.end(),
                         [&](const std::string& ending) { return endsWith(ending, fold); })
                 ? '1'
                 : '0';
    }
  }
  return key;
}

}  // namespace cli
