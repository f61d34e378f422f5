#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/bom_probe.h"
#include "platform/path.h"

// The window's routines for one file known by its path, under their own names and in the
// window's own words: thin calls into the engine, in the process-wide file system, with the
// window's event pump between the passes of a rewrite. Plain code, built and tested on every
// platform.
namespace window {

// Why getFileBOM gave no bytes. Texts are UTF-8.
struct BomError {
  std::int64_t number = 0;
  std::string source;
  std::string description;
};

inline constexpr std::int64_t kErrorFileNotFound = 1;
inline constexpr std::int64_t kErrorNoFreeFileNumber = 2;
inline constexpr const char* kGetFileBomSource = "Function.getFileBOM";
inline constexpr const char* kFileNotFound = "Файл не найден";
inline constexpr const char* kNoFreeFileNumber = "Не удалось получить свободный номер файла";
inline constexpr const char* kNoMarkReason = "Файл не начинается с BOM";

struct FileBomResult {
  engine::BomBytes bytes;
  std::optional<BomError> error;
};

// Reads the first three bytes of the file, or says why it could not: number 1 when no file
// exists under the path (also for a folder), number 2 when no further file can be opened,
// and the system's own code and message for any other failure.
FileBomResult getFileBOM(const platform::PathString& path);

// True when the file exists, can be read and begins with EF BB BF; false in every other case.
bool hasFileBOM(const platform::PathString& path);

// Probes the file once more and, when it begins with the mark, deletes its first three bytes
// in place, letting the window's pending events run between the passes. True only when the
// mark was there and the deletion succeeded; a file that no longer has the mark is not touched.
bool removeFileBOM(const platform::PathString& path);
// The same; when it gives false, whyNot (if given) receives the reason in the system's words
// (UTF-8): the probe's failure, the rewrite's, or that the file does not begin with the mark.
bool removeFileBOM(const platform::PathString& path, std::string* whyNot);

// Deletes `length` bytes beginning at the 1-based position `start` from an existing file in
// place (engine::deleteRange), the window's pending events running between the passes. True
// when the whole deletion was carried out; false when the file cannot be opened for exclusive
// reading and writing (it is then untouched), when start is below 1 or length negative, or
// when a step failed once the file was open.
bool deleteDataFromFile(const platform::PathString& path, std::int32_t start, std::int32_t length);

}  // namespace window
