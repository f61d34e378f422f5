/*
 * Scans declarations line by line for a charset that holds for every file alike, giving up with
 * nullopt at the first line that leaves a doubt. A case-blind search for the letters charset picks
 * the lines that matter. The kind of section last opened, and whether it has declared a charset
 * yet, carry over from line to line.
 */
#include "cli/declaration_lines.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace cli {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for a negative char, hence the step through unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Far below any line length at which a reader would split the line.
constexpr std::size_t kLongestLine = 200;

}  // namespace

bool mayDeclareCharset(const std::string& bytes) {
  static constexpr std::string_view kName = "charset";
  return std::search(bytes.begin(), bytes.end(), kName.begin(), kName.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != bytes.end();
}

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
    // One past the size after a last line without a line feed, which ends the loop.
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLongestLine || line.find('\r') != std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    const bool indented = isBlank(line.front());
    // Searches the whole line, so "my_charset = x" counts too and under [*] ends in nullopt at the
    // name check.
    const bool naming = mayDeclareCharset(std::string(text));
    // An indented line may go on with the value of the line before, or be a section.
    if (indented && (naming || charsetInSection || text.front() == '[')) return std::nullopt;
    if (text.front() == '[') {
      // Any other header, even [*] with a comment behind it, is Other, where a charset line gives
      // nullopt.
      section = text == "[*]" ? Section::Every : Section::Other;
      charsetInSection = false;
      continue;
    }
    if (!naming) continue;
    const std::size_t equals = text.find('=');
    if (section != Section::Every || equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = trimmed(text.substr(0, equals));
    const std::string_view value = trimmed(text.substr(equals + 1));
    if (lowered(name) != "charset" || value.empty() ||
        value.find_first_of(";#:=") != std::string_view::npos) {
      return std::nullopt;
    }
    result.declared = true;
    // A later line replaces an earlier one: latin1, then UTF-8, leaves utf-8.
    result.value = lowered(value);
    charsetInSection = true;
  }
  // Without a charset line, declared stays false: a definite answer, unlike nullopt.
  return result;
}

}  // namespace cli
