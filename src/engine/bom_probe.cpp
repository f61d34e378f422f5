#include "engine/bom_probe.h"

#include "engine/range_deletion.h"
#include "platform/file_system.h"

namespace engine {
namespace {

FileBomResult failure(std::int64_t number, std::string source, std::string description) {
  return FileBomResult{{}, BomError{number, std::move(source), std::move(description)}};
}

FileBomResult systemFailure(const char* source, const platform::SystemError& error) {
  return failure(error.code, source, error.message);
}

}  // namespace

bool isBOM(const BomBytes& bytes) {
  return bytes.first == 0xEF && bytes.second == 0xBB && bytes.third == 0xBF;
}

FileBomResult getFileBOM(const platform::PathString& path) {
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  if (!fileSystem.FileExists(path)) {
    return failure(kErrorFileNotFound, kGetFileBomSource, "Файл не найден");
  }
  platform::SystemError error;
  const std::unique_ptr<platform::File> file = fileSystem.OpenForReading(path, error);
  if (!file) {
    if (error.tooManyOpenFiles) {
      return failure(kErrorNoFreeFileNumber, kGetFileBomSource,
                     "Не удалось получить свободный номер файла");
    }
    return systemFailure("open", error);
  }
  std::uint8_t buffer[3] = {0, 0, 0};
  std::uint32_t transferred = 0;
  if (!file->read(buffer, sizeof buffer, transferred)) {
    return systemFailure("read", file->lastError());
  }
  return FileBomResult{BomBytes{buffer[0], buffer[1], buffer[2]}, std::nullopt};
}

bool hasFileBOM(const platform::PathString& path) {
  const FileBomResult result = getFileBOM(path);
  return !result.error && isBOM(result.bytes);
}

bool removeFileBOM(const platform::PathString& path) {
  if (!hasFileBOM(path)) return false;
  return deleteDataFromFile(path, 1, 3);
}

}  // namespace engine
