#include "engine/utf8_text.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "engine/range_deletion.h"

namespace engine {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;

// Eight bytes that are all ASCII and none of them NUL.
bool plainAscii(std::uint64_t word) {
  const bool hasZero = ((word - kLowBits) & ~word & kHighBits) != 0;
  return (word & kHighBits) == 0 && !hasZero;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Where the bytes from `i` on stop being ASCII without NUL, 128 bytes a step, on processors
// that have AVX2 (asked once): the check then costs a fraction of the copy it runs beside.
__attribute__((target("avx2"))) std::size_t asciiRunAvx2(const std::uint8_t* bytes, std::size_t i,
                                                         std::size_t count) {
  const __m256i zero = _mm256_setzero_si256();
  while (i + 128 <= count) {
    const auto* at = reinterpret_cast<const __m256i*>(bytes + i);
    const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
    const __m256i c = _mm256_loadu_si256(at + 2), d = _mm256_loadu_si256(at + 3);
    const __m256i high = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    const __m256i low = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
    const __m256i nul = _mm256_cmpeq_epi8(low, zero);
    if (_mm256_movemask_epi8(_mm256_or_si256(high, nul)) != 0) break;
    i += 128;
  }
  return i;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#define BOMCUT_ASCII_AVX2 1
#endif

}  // namespace

bool Utf8TextCheck::feed(const std::uint8_t* bytes, std::size_t count) {
  if (broken_) return false;
  std::size_t i = 0;
  while (i < count) {
    if (pending_ == 0) {
      // Most text is ASCII: 128 or 64 bytes a step where the processor has vectors, then eight.
#if defined(BOMCUT_ASCII_AVX2)
      if (hasAvx2()) i = asciiRunAvx2(bytes, i, count);
#endif
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      while (i + 64 <= count) {
        const auto* at = reinterpret_cast<const __m128i*>(bytes + i);
        const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
        const __m128i c = _mm_loadu_si128(at + 2), d = _mm_loadu_si128(at + 3);
        const __m128i high = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        const __m128i nul =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)),
                         _mm_or_si128(_mm_cmpeq_epi8(c, zero), _mm_cmpeq_epi8(d, zero)));
        if (_mm_movemask_epi8(_mm_or_si128(high, nul)) != 0) break;
        i += 64;
      }
#endif
      while (i + 8 <= count) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (!plainAscii(word)) break;
        i += 8;
      }
      if (i == count) break;
      const std::uint8_t lead = bytes[i++];
      if (lead == 0) return !(broken_ = true);
      if (lead < 0x80) continue;
      lowest_ = 0x80;
      highest_ = 0xBF;
      if (lead >= 0xC2 && lead <= 0xDF) {
        pending_ = 1;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        pending_ = 2;
        if (lead == 0xE0) lowest_ = 0xA0;   // no overlong form
        if (lead == 0xED) highest_ = 0x9F;  // no surrogate
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        pending_ = 3;
        if (lead == 0xF0) lowest_ = 0x90;
        if (lead == 0xF4) highest_ = 0x8F;  // nothing above U+10FFFF
      } else {
        return !(broken_ = true);
      }
      continue;
    }
    const std::uint8_t next = bytes[i++];
    if (next < lowest_ || next > highest_) return !(broken_ = true);
    lowest_ = 0x80;
    highest_ = 0xBF;
    --pending_;
  }
  return true;
}

const char* wideMarkOf(const std::uint8_t* head, std::size_t count) {
  auto begins = [&](std::initializer_list<std::uint8_t> mark) {
    return count >= mark.size() && std::equal(mark.begin(), mark.end(), head);
  };
  if (begins({0xFF, 0xFE, 0x00, 0x00})) return "UTF-32 LE";
  if (begins({0x00, 0x00, 0xFE, 0xFF})) return "UTF-32 BE";
  if (begins({0xFF, 0xFE})) return "UTF-16 LE";
  if (begins({0xFE, 0xFF})) return "UTF-16 BE";
  return nullptr;
}

bool judgeText(platform::File& file, TextVerdict& verdict) {
  verdict = {};
  // Page-aligned, as the copy's: the kernel's copies into a buffer that starts 16 bytes into a
  // page run at a fraction of their speed on some processors.
  struct AlignedDelete {
    void operator()(std::uint8_t* bytes) const {
      ::operator delete[](bytes, std::align_val_t(4096));
    }
  };
  const std::unique_ptr<std::uint8_t[], AlignedDelete> buffer(static_cast<std::uint8_t*>(
      ::operator new[](COPY_BLOCK_SIZE, std::align_val_t(4096), std::nothrow)));
  if (!buffer) return false;
  Utf8TextCheck check;
  if (!seekAbsolute(file, 0)) return false;
  // The head is gathered over as many reads as it takes: a first read may give fewer bytes than
  // a mark has.
  std::uint8_t head[4] = {};
  std::uint32_t headCount = 0;
  bool text = true;
  for (;;) {
    std::uint32_t got = 0;
    if (!file.read(buffer.get(), COPY_BLOCK_SIZE, got)) return false;
    if (got == 0) break;
    const std::uint32_t taken = std::min<std::uint32_t>(sizeof head - headCount, got);
    std::copy_n(buffer.get(), taken, head + headCount);
    headCount += taken;
    text = check.feed(buffer.get(), got);
    if (!text && headCount == sizeof head) break;
  }
  verdict.wideMark = wideMarkOf(head, headCount);
  verdict.utf8Text = text && check.whole() && verdict.wideMark == nullptr;
  return true;
}

}  // namespace engine
