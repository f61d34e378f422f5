#pragma once

#include <string>

#include "platform/path.h"

namespace cli {

// A private folder that holds the kept bytes of .editorconfig files, each in a folder of its
// own laid out as the folders it governs, for a library that reads declarations only by path.
// Its sections match a path relative to the folder of their file, so a file mirrored below
// there is matched as the real file is, and no other program's file is ever read: the files
// here have a name of this run's own, which no folder above the mirror holds.
class DeclarationMirror {
 public:
  DeclarationMirror();
  ~DeclarationMirror();
  DeclarationMirror(const DeclarationMirror&) = delete;
  DeclarationMirror& operator=(const DeclarationMirror&) = delete;

  // A new folder of the mirror, for a chain of declarations that begins there; empty, with the
  // reason in error, when it cannot be made.
  platform::PathString newChain(std::string& error);
  // Keeps the declarations `bytes`, read from `shown`, as those of the mirrored folder.
  bool place(const platform::PathString& folder, const std::string& bytes, const std::string& shown,
             std::string& error);
  // Whether the declarations end the search for those above (root = true). Also reads them
  // through, so that an error in them is found once, here.
  bool endsSearch(const std::string& bytes, const std::string& shown, std::string& error);
  // What the mirrored declarations say of the file at the mirrored path: the value of charset,
  // empty when none is declared, or the error.
  std::string charsetOf(const platform::PathString& file, std::string& error);

 private:
  bool made(std::string& error);
  bool write(const platform::PathString& folder, const std::string& bytes, std::string& error);

  platform::PathString folder_;  // empty until the first declarations are kept
#ifndef _WIN32
  int folderFd_ = -1;     // the private folder, held open
  int temporaryFd_ = -1;  // the temporary folder that holds it
  std::string folderName_;
#endif
  std::string fileName_;         // of the declarations here
  std::string probeKey_;         // a property that only endsSearch declares
  unsigned long chains_ = 0;
};

}  // namespace cli
