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
#define BOMCUT_UTF8_VECTORS 1

// Long runs are judged 64 bytes a step, every byte against the one to three before it, by
// three table look-ups whose flags, ANDed, are left nonzero only where the pair cannot occur:
//   the flag      where the earlier byte, then the later one, is
//   kTooShort     a lead, then a lead or ASCII
//   kTooLong      ASCII, then a continuation
//   kTwoConts     a continuation, then one: right only as a character's third or fourth byte
//   kOverlong2    C0 or C1, then a continuation
//   kOverlong3    E0, then 80..9F
//   kSurrogate    ED, then A0..BF
//   kOverlong4    F0, then 80..8F
//   kTooLarge     F4, then 90..BF, or F5..FF, then 90..BF
//   kTooLarge1000 F5..FF, then 80..8F (shares its bit with kOverlong4: their leads differ)
// A third or fourth byte is a continuation exactly where kTwoConts is set; the two are XORed.
// A character cut off where a run ends is left to the byte-by-byte check that takes over there.
constexpr std::uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2,
                       kTooLarge = 1 << 3, kSurrogate = 1 << 4, kOverlong2 = 1 << 5,
                       kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6, kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// By the high nibble of the earlier byte.
alignas(16) constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low nibble of the earlier byte.
alignas(16) constexpr std::uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000};
// By the high nibble of the later byte.
alignas(16) constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};
// Subtracted (saturating) from a run's last bytes, each is left nonzero where a character
// begun there would go on past the run: a lead in the last, a three- or four-byte lead in the
// one before, a four-byte lead in the one before that.
// The last 16, 32 or all 64 of them, by the width of the vector.
alignas(64) constexpr std::uint8_t kCutOff[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

// 32-bit Windows keeps the stack aligned to 4 bytes only; vectors spilled to it need 16 or 32.
#if defined(__i386__)
#define BOMCUT_VECTOR_FUNCTION(isa) __attribute__((target(isa), force_align_arg_pointer))
#else
#define BOMCUT_VECTOR_FUNCTION(isa) __attribute__((target(isa)))
#endif

// The flags left for each byte of `input` (zero where it may follow what comes before).
BOMCUT_VECTOR_FUNCTION("ssse3")
inline __m128i faultsSsse3(__m128i input, __m128i before) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i prev1 = _mm_alignr_epi8(input, before, 15);
  const __m128i firstHigh = _mm_shuffle_epi8(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstHigh)),
      _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
  const __m128i firstLow = _mm_shuffle_epi8(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstLow)), _mm_and_si128(prev1, nibble));
  const __m128i secondHigh = _mm_shuffle_epi8(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kSecondHigh)),
      _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i pairs = _mm_and_si128(_mm_and_si128(firstHigh, firstLow), secondHigh);
  // E0..FF two bytes before, F0..FF three before: this byte must be a continuation.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, before, 14), _mm_set1_epi8(0x60));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, before, 13), _mm_set1_epi8(0x70));
  const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
  return _mm_xor_si128(must, pairs);
}

// Whether count bytes (a multiple of 64, beginning where a character begins) hold no NUL and
// nothing that UTF-8 cannot, a character cut off at their end aside.
BOMCUT_VECTOR_FUNCTION("ssse3")
bool blocksSsse3(const std::uint8_t* bytes, std::size_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i cutOff = _mm_load_si128(reinterpret_cast<const __m128i*>(kCutOff + 48));
  __m128i before = zero, faults = zero, cut = zero;
  for (std::size_t i = 0; i < count; i += 64) {
    const auto* at = reinterpret_cast<const __m128i*>(bytes + i);
    const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
    const __m128i c = _mm_loadu_si128(at + 2), d = _mm_loadu_si128(at + 3);
    const __m128i low = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    faults = _mm_or_si128(faults, _mm_cmpeq_epi8(low, zero));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      // ASCII throughout: right unless a character was cut off before it.
      faults = _mm_or_si128(faults, cut);
    } else {
      faults = _mm_or_si128(faults, faultsSsse3(a, before));
      faults = _mm_or_si128(faults, faultsSsse3(b, a));
      faults = _mm_or_si128(faults, faultsSsse3(c, b));
      faults = _mm_or_si128(faults, faultsSsse3(d, c));
    }
    cut = _mm_subs_epu8(d, cutOff);
    before = d;
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, zero)) == 0xFFFF;
}

BOMCUT_VECTOR_FUNCTION("avx2")
inline __m256i table(const std::uint8_t* entries) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(entries)));
}

BOMCUT_VECTOR_FUNCTION("avx2")
inline __m256i faultsAvx2(__m256i input, __m256i before) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // The 16 bytes ahead of each lane: the one below it, or the last of `before`.
  const __m256i behind = _mm256_permute2x128_si256(before, input, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(input, behind, 15);
  const __m256i firstHigh =
      _mm256_shuffle_epi8(table(kFirstHigh), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  const __m256i firstLow = _mm256_shuffle_epi8(table(kFirstLow), _mm256_and_si256(prev1, nibble));
  const __m256i secondHigh =
      _mm256_shuffle_epi8(table(kSecondHigh), _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
  const __m256i pairs = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
  const __m256i third =
      _mm256_subs_epu8(_mm256_alignr_epi8(input, behind, 14), _mm256_set1_epi8(0x60));
  const __m256i fourth =
      _mm256_subs_epu8(_mm256_alignr_epi8(input, behind, 13), _mm256_set1_epi8(0x70));
  const __m256i must =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
  return _mm256_xor_si256(must, pairs);
}

BOMCUT_VECTOR_FUNCTION("avx2")
bool blocksAvx2(const std::uint8_t* bytes, std::size_t count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cutOff = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCutOff + 32));
  __m256i before = zero, faults = zero, cut = zero;
  for (std::size_t i = 0; i < count; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(bytes + i);
    const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
    faults = _mm256_or_si256(faults, _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), zero));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      faults = _mm256_or_si256(faults, cut);
    } else {
      faults = _mm256_or_si256(faults, faultsAvx2(a, before));
      faults = _mm256_or_si256(faults, faultsAvx2(b, a));
    }
    cut = _mm256_subs_epu8(b, cutOff);
    before = b;
  }
  return _mm256_testz_si256(faults, faults) != 0;
}

// AVX-512 only where the system keeps the stack as the compiler expects: MinGW's 64-bit
// builds do not align it for the wide vectors they spill.
#if !defined(_WIN32)
#define BOMCUT_UTF8_AVX512 1
#define BOMCUT_AVX512 "avx512f,avx512bw"

BOMCUT_VECTOR_FUNCTION(BOMCUT_AVX512)
inline __m512i table512(const std::uint8_t* entries) {
  // The zero-masked forms: GCC 12's plain ones warn of the undefined vector they start from.
  return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(entries)));
}

BOMCUT_VECTOR_FUNCTION(BOMCUT_AVX512)
inline __m512i faultsAvx512(__m512i input, __m512i before) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  // The 16 bytes ahead of each lane: the one below it, or the last of `before`.
  const __m512i behind = _mm512_maskz_alignr_epi64(0xFF, input, before, 6);
  const __m512i prev1 = _mm512_alignr_epi8(input, behind, 15);
  const __m512i firstHigh = _mm512_shuffle_epi8(
      table512(kFirstHigh), _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble));
  const __m512i firstLow = _mm512_shuffle_epi8(table512(kFirstLow), _mm512_and_si512(prev1, nibble));
  const __m512i secondHigh = _mm512_shuffle_epi8(
      table512(kSecondHigh), _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble));
  const __m512i pairs = _mm512_and_si512(_mm512_and_si512(firstHigh, firstLow), secondHigh);
  const __m512i third =
      _mm512_subs_epu8(_mm512_alignr_epi8(input, behind, 14), _mm512_set1_epi8(0x60));
  const __m512i fourth =
      _mm512_subs_epu8(_mm512_alignr_epi8(input, behind, 13), _mm512_set1_epi8(0x70));
  const __m512i must =
      _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(char(0x80)));
  return _mm512_xor_si512(must, pairs);
}

BOMCUT_VECTOR_FUNCTION(BOMCUT_AVX512)
bool blocksAvx512(const std::uint8_t* bytes, std::size_t count) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i cutOff = _mm512_load_si512(reinterpret_cast<const void*>(kCutOff));
  __m512i before = zero, faults = zero, cut = zero;
  __mmask64 nul = 0;
  for (std::size_t i = 0; i < count; i += 64) {
    const __m512i a = _mm512_loadu_si512(reinterpret_cast<const void*>(bytes + i));
    nul |= _mm512_testn_epi8_mask(a, a);
    if (_mm512_movepi8_mask(a) == 0) {
      faults = _mm512_or_si512(faults, cut);
    } else {
      faults = _mm512_or_si512(faults, faultsAvx512(a, before));
    }
    cut = _mm512_subs_epu8(a, cutOff);
    before = a;
  }
  return nul == 0 && _mm512_test_epi8_mask(faults, faults) == 0;
}

bool hasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}
#endif

bool hasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

using Blocks = bool (*)(const std::uint8_t*, std::size_t);

Blocks blocksFor(Utf8Vectors vectors) {
#if defined(BOMCUT_UTF8_VECTORS)
  switch (vectors) {
    case Utf8Vectors::Best:
#if defined(BOMCUT_UTF8_AVX512)
      if (hasAvx512()) return blocksAvx512;
#endif
      return hasAvx2() ? blocksAvx2 : hasSsse3() ? blocksSsse3 : nullptr;
    case Utf8Vectors::Avx512:
#if defined(BOMCUT_UTF8_AVX512)
      return blocksAvx512;
#else
      break;
#endif
    case Utf8Vectors::Ssse3:
      return blocksSsse3;
    case Utf8Vectors::Avx2:
      return blocksAvx2;
    case Utf8Vectors::None:
      break;
  }
#else
  static_cast<void>(vectors);
#endif
  return nullptr;
}

// Runs shorter than this are left to the byte-by-byte check.
constexpr std::size_t kBlock = 64;

}  // namespace

bool utf8VectorsAvailable(Utf8Vectors vectors) {
#if defined(BOMCUT_UTF8_VECTORS)
  if (vectors == Utf8Vectors::Ssse3) return hasSsse3();
  if (vectors == Utf8Vectors::Avx2) return hasAvx2();
#if defined(BOMCUT_UTF8_AVX512)
  if (vectors == Utf8Vectors::Avx512) return hasAvx512();
#else
  if (vectors == Utf8Vectors::Avx512) return false;
#endif
#else
  if (vectors != Utf8Vectors::Best && vectors != Utf8Vectors::None) return false;
#endif
  return true;
}

Utf8TextCheck::Utf8TextCheck(Utf8Vectors vectors) : blocks_(blocksFor(vectors)) {}

bool Utf8TextCheck::feed(const std::uint8_t* bytes, std::size_t count) {
  if (broken_) return false;
  std::size_t i = 0;
  // A character begun in the last piece is finished byte by byte; the vectors start only
  // where a character starts.
  while (pending_ != 0 && i < count) {
    if (!bytewise(bytes + i, 0, 1)) return false;
    ++i;
  }
  if (blocks_ != nullptr && count - i >= kBlock) {
    const std::size_t end = i + (count - i) / kBlock * kBlock;
    if (!blocks_(bytes + i, end - i)) return !(broken_ = true);
    // The byte-by-byte check takes over at the start of the last character, which may go on
    // past the run; everything before it is well-formed.
    std::size_t resume = end;
    for (std::size_t back = end; back > end - 3;) {
      if ((bytes[--back] & 0xC0) != 0x80) {
        resume = back;
        break;
      }
    }
    i = resume;
  }
  return bytewise(bytes, i, count);
}

bool Utf8TextCheck::bytewise(const std::uint8_t* bytes, std::size_t i, std::size_t count) {
  while (i < count) {
    if (pending_ == 0) {
      // Most text is ASCII: 64 bytes a step where the processor has vectors, then eight.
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
  // The head is gathered over as many reads as it takes: a first read may give fewer bytes than
  // a mark has.
  std::uint8_t head[4] = {};
  std::uint32_t headCount = 0;
  bool text = true;
  for (std::uint64_t at = 0;;) {
    std::uint32_t got = 0;
    if (!file.readAt(at, buffer.get(), COPY_BLOCK_SIZE, got)) return false;
    if (got == 0) break;
    at += got;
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
