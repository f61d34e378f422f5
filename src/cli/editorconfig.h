#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace cli {

// Whether this build reads .editorconfig files (it needs the reference library).
bool editorconfigAvailable();

// What the .editorconfig files above a file declare for its first bytes.
struct CharsetDeclaration {
  enum class Mark { Remove, Add, Leave } mark = Mark::Leave;
  std::string charset;  // as declared, in lower case; empty when none is
  std::string error;    // set when the declarations could not be read
};

// The declarations of one run. Each folder's .editorconfig is read once, on the first file that
// needs it, and its bytes are kept: every file is decided by what the declarations said before
// the run rewrote anything below them, this .editorconfig included. It is opened as the probe
// opens files, so a FIFO or a device in its place is a failure, never a wait. Safe to use from
// several threads at once.
class Declarations {
 public:
  explicit Declarations(platform::FileSystemObject& fileSystem);
  ~Declarations();
  Declarations(const Declarations&) = delete;
  Declarations& operator=(const Declarations&) = delete;

  // The declarations from the file's folder, as the system names it once links and ".." are
  // resolved, up to the root of the file system or the first .editorconfig that says
  // root = true. Any of them that cannot be read is an error for the file.
  CharsetDeclaration forFile(const platform::FileLocation& file);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace cli
