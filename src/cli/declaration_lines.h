#pragma once

#include <optional>
#include <string>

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

}  // namespace cli
