#include "engine/range_deletion.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/pending_events.h"

namespace engine {
namespace {

constexpr double kTwoTo32 = 4294967296.0;
constexpr std::size_t kBufferAlignment = 4096;

struct AlignedDelete {
  void operator()(std::uint8_t* buffer) const {
    ::operator delete[](buffer, std::align_val_t(kBufferAlignment));
  }
};

std::int32_t roundToInt32(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

std::int32_t flipTopBit(std::int32_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) ^ 0x80000000u);
}

}  // namespace

double toUnsigned32(std::int32_t value) { return 2147483648.0 + flipTopBit(value); }

std::optional<double> getFileSize64(platform::File& file) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (!file.getSize(low, high)) return std::nullopt;
  return static_cast<std::int32_t>(high) * kTwoTo32 + toUnsigned32(static_cast<std::int32_t>(low));
}

std::int32_t splitOffset(double offset, std::int32_t& high) {
  const auto quotient = static_cast<std::int32_t>(std::trunc(offset / kTwoTo32));
  high = quotient;
  const double rest = offset - quotient * kTwoTo32;
  if (rest <= 2147483647.0) return roundToInt32(rest);
  return flipTopBit(roundToInt32(rest - 2147483648.0));
}

bool seekAbsolute(platform::File& file, double offset) {
  std::int32_t high = 0;
  const std::int32_t low = splitOffset(offset, high);
  return file.seek(low, high);
}

bool deleteDataFromFile(const platform::PathString& path, std::int32_t start, std::int32_t length) {
  if (start < 1 || length < 0) return false;
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      platform::sharedFileSystem().OpenExclusive(path, error);
  if (!file) return false;

  const std::optional<double> size = getFileSize64(*file);
  if (!size) return false;
  const double fileSize = *size;

  // Page-aligned: the kernel's copies to and from a buffer that starts 16 bytes into a page, as
  // a large allocation does, run at a fraction of their speed on some processors.
  const std::unique_ptr<std::uint8_t[], AlignedDelete> buffer(static_cast<std::uint8_t*>(
      ::operator new[](COPY_BLOCK_SIZE, std::align_val_t(kBufferAlignment), std::nothrow)));
  if (!buffer) return false;

  double writePosition = start - 1.0;
  double readPosition = length + writePosition;
  while (readPosition < fileSize) {
    const auto count = static_cast<std::uint32_t>(
        roundToInt32(std::min<double>(COPY_BLOCK_SIZE, fileSize - readPosition)));
    std::uint32_t transferred = 0;
    if (!seekAbsolute(*file, readPosition) || !file->read(buffer.get(), count, transferred)) {
      return false;
    }
    // A pass that moves nothing would repeat forever: the file is not what its size says.
    if (transferred == 0) return false;
    if (!seekAbsolute(*file, writePosition) ||
        !file->write(buffer.get(), transferred, transferred) || transferred == 0) {
      return false;
    }
    writePosition += transferred;
    readPosition = writePosition + length;
    platform::processPendingEvents();
  }

  if (writePosition < fileSize) {
    if (!seekAbsolute(*file, writePosition) || !file->truncateHere()) return false;
  }
  return true;
}

}  // namespace engine
