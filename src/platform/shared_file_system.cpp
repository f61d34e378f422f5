#include "platform/file_system.h"

namespace platform {
namespace {

FileSystemObject* overrideInstance = nullptr;

}  // namespace

FileSystemObject& sharedFileSystem() {
  if (overrideInstance != nullptr) return *overrideInstance;
  static const std::unique_ptr<FileSystemObject> instance = makeNativeFileSystem();
  return *instance;
}

ScopedFileSystemOverride::ScopedFileSystemOverride(FileSystemObject& replacement)
    : previous_(overrideInstance) {
  overrideInstance = &replacement;
}

ScopedFileSystemOverride::~ScopedFileSystemOverride() { overrideInstance = previous_; }

}  // namespace platform
