#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of a relative name inside the folder, in the platform's own string form.
  platform::PathString at(const std::filesystem::path& relative) const;
  // Writes a file (making the folders above it) and gives its full path.
  platform::PathString write(const std::filesystem::path& relative, const Bytes& content) const;
  platform::PathString makeFolder(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

Bytes readBytes(const platform::PathString& path);
void writeBytes(const platform::PathString& path, const Bytes& content);
Bytes bytesOf(const std::string& text);

// Holds a file open the way another program that shares nothing would: while it lives, every
// other open of the file fails (on POSIX, where nothing shuts out a reader, every rewrite by
// this program, which locks the file for it).
class ExclusiveHold {
 public:
  explicit ExclusiveHold(const platform::PathString& path);
  ~ExclusiveHold();
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  bool held() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A path of the given length (at least) inside folder, made of nested folders that exist.
platform::PathString makeLongFolder(const TempFolder& folder, std::size_t length);

// The file under the full path as a walk finds it: its name in its folder, which the file
// system holds open from now on, so that what is opened through it is what the walk would open.
// Throws when the folder cannot be opened.
platform::FileLocation inHeldFolder(platform::FileSystemObject& fileSystem,
                                    const platform::PathString& path);

}  // namespace testing_support
