#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/path.h"

namespace engine {

// The first three bytes of a file in file order; a byte the file does not have reads as 0.
struct BomBytes {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  std::uint8_t third = 0;
};

// Why getFileBOM gave no bytes. Texts are UTF-8.
struct BomError {
  std::int64_t number = 0;
  std::string source;
  std::string description;
};

inline constexpr std::int64_t kErrorFileNotFound = 1;
inline constexpr std::int64_t kErrorNoFreeFileNumber = 2;
inline constexpr const char* kGetFileBomSource = "Function.getFileBOM";

struct FileBomResult {
  BomBytes bytes;
  std::optional<BomError> error;
};

// True when the bytes are EF BB BF, in this order.
bool isBOM(const BomBytes& bytes);

// Reads the first three bytes of the file, or says why it could not: number 1 when no file
// exists under the path (also for a folder), number 2 when no further file can be opened,
// and the system's own code and message for any other failure.
FileBomResult getFileBOM(const platform::PathString& path);

// True when the file exists, can be read and begins with EF BB BF; false in every other case.
bool hasFileBOM(const platform::PathString& path);

// Probes the file once more and, when it begins with the mark, deletes its first three bytes
// in place. True only when the mark was there and the deletion succeeded; a file that no
// longer has the mark is not touched.
bool removeFileBOM(const platform::PathString& path);

}  // namespace engine
