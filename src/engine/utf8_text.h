#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace engine {

// How the check goes through long runs of bytes: Best is the fastest this processor has (asked
// once); the others exist so that each can be compared with the byte-by-byte check.
enum class Utf8Vectors { Best, None, Ssse3, Avx2, Avx512 };
// Whether this processor (and this build) has the given way.
bool utf8VectorsAvailable(Utf8Vectors vectors);

// Follows bytes, a piece at a time, and says whether they are UTF-8 text: well-formed UTF-8
// (no overlong form, no surrogate, nothing above U+10FFFF) without a NUL byte, which text never
// holds and which a file in a wider encoding without its mark is full of.
class Utf8TextCheck {
 public:
  // `vectors` must be available (Best always is).
  explicit Utf8TextCheck(Utf8Vectors vectors = Utf8Vectors::Best);
  // False from the first byte on that text cannot hold.
  bool feed(const std::uint8_t* bytes, std::size_t count);
  // True when everything fed is text and no character was cut off at the end.
  bool whole() const { return !broken_ && pending_ == 0; }

 private:
  // Byte by byte, from `i` (where a character begins, or continues one begun before) to count.
  bool bytewise(const std::uint8_t* bytes, std::size_t i, std::size_t count);

  bool (*blocks_)(const std::uint8_t*, std::size_t);  // nothing: bytes only
  bool broken_ = false;
  int pending_ = 0;                              // continuation bytes still to come
  std::uint8_t lowest_ = 0x80, highest_ = 0xBF;  // what the next continuation byte may be
};

// The mark of UTF-16 or UTF-32 that the bytes begin with ("UTF-16 LE", ...), or nothing.
const char* wideMarkOf(const std::uint8_t* head, std::size_t count);

struct TextVerdict {
  bool utf8Text = false;
  const char* wideMark = nullptr;  // set when the file begins with the mark of a wider encoding
};

// Reads the whole file from its start through `file` and judges it; false when a read fails
// (the reason is then the file's lastError).
bool judgeText(platform::File& file, TextVerdict& verdict);

}  // namespace engine
