#pragma once

#include <string>

#include "platform/path.h"

namespace cli {

// Whether this build reads .editorconfig files (it needs the reference library, which the
// Windows builds do not have).
bool editorconfigAvailable();

// What the .editorconfig files above a file declare for its first bytes.
struct CharsetDeclaration {
  enum class Mark { Remove, Add, Leave } mark = Mark::Leave;
  std::string charset;  // as declared, in lower case; empty when none is
  std::string error;    // set when the declarations could not be read
};

// Reads the .editorconfig files from the file's folder up to the root of the file system, or to
// the first that says root = true, and applies their sections to the file's full path.
CharsetDeclaration declaredCharset(const platform::PathString& path);

}  // namespace cli
