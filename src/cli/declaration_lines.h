#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// Whether the declarations may name charset at all: the library takes property names in any
// case, so declarations without these letters in a row declare none.
bool mayDeclareCharset(const std::string& bytes);

// What declarations say of charset for every file they govern, when they say it alike for
// every file: only in sections [*] (which match every file below their folder), and only in
// lines of the plainest form. Nothing when they may say more, or say it in a form read
// otherwise than it seems: then only the library can tell, file by file.
struct CharsetForEveryFile {
  bool declared = false;
  std::string value;  // the last declared, in lower case
};
std::optional<CharsetForEveryFile> charsetForEveryFile(const std::string& bytes);

// The sections of declarations when each is named by a star and an ending alone ("[*]",
// "[*.txt]", "[*.{c,h}]"): each section's endings, "" for every name. Which of them match a file
// then depends on the end of its name and on nothing else, so files whose names end alike are
// told alike. Nothing where any section is named otherwise, or a line is of a form that a
// reader might split or take otherwise.
using SectionEndings = std::vector<std::vector<std::string>>;
std::optional<SectionEndings> sectionsByEnding(const std::string& bytes);

// Which sections match a name, in and out of letter case: names of the same key are matched by
// the same sections, whichever way the library takes letter case. Nothing for a name that is
// not all printable ASCII, which only the library can tell.
std::optional<std::string> endingKey(const SectionEndings& sections, const std::string& name);

}  // namespace cli
