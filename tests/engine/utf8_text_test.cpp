// The UTF-8 check that judges long runs many bytes a step, against a decoder that takes one
// character at a time: every way the check can go, on this processor, decides as it does.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/utf8_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes each character to its code point and asks of it what text may hold.
bool decodesAsText(const std::uint8_t* bytes, std::size_t count) {
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < count;) {
    const std::uint8_t lead = bytes[i];
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t point;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07u;
    } else {
      return false;
    }
    if (count - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      point = point << 6 | (bytes[i + k] & 0x3Fu);
    }
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::vector<engine::Utf8Vectors> waysHere() {
  std::vector<engine::Utf8Vectors> ways;
  for (auto way : {engine::Utf8Vectors::None, engine::Utf8Vectors::Ssse3,
                   engine::Utf8Vectors::Avx2, engine::Utf8Vectors::Avx512,
                   engine::Utf8Vectors::Best}) {
    if (engine::utf8VectorsAvailable(way)) ways.push_back(way);
  }
  return ways;
}

bool judged(engine::Utf8Vectors way, const Bytes& bytes) {
  engine::Utf8TextCheck check(way);
  check.feed(bytes.data(), bytes.size());
  return check.whole();
}

// A run of 130 bytes is judged 128 at once and its last two byte by byte: a few bytes of
// every kind placed across each edge inside a step (16, 32 and 48 bytes), between steps (64),
// and where the byte-by-byte check takes over, in ASCII all around.
TEST(Utf8Vectors, DecideAsTheDecoderAcrossEveryEdge) {
  const std::vector<std::uint8_t> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                           0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                           0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::vector<std::uint8_t> leads = edges;
  for (int lead = 0xC0; lead <= 0xFF; ++lead) leads.push_back(static_cast<std::uint8_t>(lead));
  int compared = 0;
  for (const engine::Utf8Vectors way : waysHere()) {
    SCOPED_TRACE(static_cast<int>(way));
    Bytes run(130, 'a');
    // Every pair of bytes.
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        const std::uint8_t pair[] = {static_cast<std::uint8_t>(first),
                                     static_cast<std::uint8_t>(second)};
        const bool text = decodesAsText(pair, 2);
        for (const std::size_t at : {15u, 31u, 47u, 63u, 126u, 127u, 128u}) {
          run[at] = pair[0], run[at + 1] = pair[1];
          ASSERT_EQ(judged(way, run), text) << std::hex << first << " " << second << " at "
                                            << std::dec << at;
          run[at] = run[at + 1] = 'a';
          ++compared;
        }
      }
    }
    // Four bytes, a lead and then bytes at the edges of every rule.
    for (const std::uint8_t a : leads) {
      for (const std::uint8_t b : edges) {
        for (const std::uint8_t c : edges) {
          for (const std::uint8_t d : edges) {
            const std::uint8_t four[] = {a, b, c, d};
            const bool text = decodesAsText(four, 4);
            for (const std::size_t at : {61u, 125u}) {
              std::copy(four, four + 4, run.begin() + static_cast<std::ptrdiff_t>(at));
              ASSERT_EQ(judged(way, run), text)
                  << std::hex << int(a) << " " << int(b) << " " << int(c) << " " << int(d)
                  << " at " << std::dec << at;
              std::fill_n(run.begin() + static_cast<std::ptrdiff_t>(at), 4, 'a');
              ++compared;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// Texts of every script, broken here and there, fed in pieces of every size: the pieces'
// edges fall inside characters and inside the steps.
TEST(Utf8Vectors, DecideAsTheDecoderOnRandomTextsInRandomPieces) {
  std::mt19937 random(20210401);
  const auto below = [&](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  const auto append = [](Bytes& to, std::uint32_t point) {
    if (point < 0x80) {
      to.push_back(static_cast<std::uint8_t>(point));
    } else if (point < 0x800) {
      to.insert(to.end(), {static_cast<std::uint8_t>(0xC0 | point >> 6),
                           static_cast<std::uint8_t>(0x80 | (point & 0x3F))});
    } else if (point < 0x10000) {
      to.insert(to.end(), {static_cast<std::uint8_t>(0xE0 | point >> 12),
                           static_cast<std::uint8_t>(0x80 | (point >> 6 & 0x3F)),
                           static_cast<std::uint8_t>(0x80 | (point & 0x3F))});
    } else {
      to.insert(to.end(), {static_cast<std::uint8_t>(0xF0 | point >> 18),
                           static_cast<std::uint8_t>(0x80 | (point >> 12 & 0x3F)),
                           static_cast<std::uint8_t>(0x80 | (point >> 6 & 0x3F)),
                           static_cast<std::uint8_t>(0x80 | (point & 0x3F))});
    }
  };
  // ASCII, Cyrillic, CJK, emoji, and anything up to U+10FFFF (surrogates included, which the
  // encoding above writes as UTF-8 must not).
  const std::uint32_t scripts[][2] = {
      {0x01, 0x7F}, {0x400, 0x4FF}, {0x4E00, 0x9FFF}, {0x1F300, 0x1FAFF}, {0x80, 0x10FFFF}};
  const std::vector<engine::Utf8Vectors> ways = waysHere();
  int texts = 0, broken = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes bytes;
    const std::size_t size = below(round % 10 == 0 ? 3000 : 400);
    while (bytes.size() < size) {
      const auto& script = scripts[below(5)];
      for (std::uint32_t n = below(40) + 1; n > 0 && bytes.size() < size; --n) {
        append(bytes, script[0] + below(script[1] - script[0] + 1));
      }
    }
    // Most are broken somewhere: a byte changed, cut out or put in, or the end cut off.
    for (std::uint32_t faults = below(4); faults > 0 && !bytes.empty(); --faults) {
      const std::size_t at = below(static_cast<std::uint32_t>(bytes.size()));
      switch (below(4)) {
        case 0: bytes[at] = static_cast<std::uint8_t>(below(256)); break;
        case 1: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 2:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<std::uint8_t>(0x80 + below(0x40)));
          break;
        default: bytes.resize(at); break;
      }
    }
    const bool text = decodesAsText(bytes.data(), bytes.size());
    (text ? texts : broken) += 1;
    for (const engine::Utf8Vectors way : ways) {
      engine::Utf8TextCheck check(way);
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(
            bytes.size() - at, below(4) == 0 ? below(8) : below(300));
        check.feed(bytes.data() + at, piece);
        at += piece;
      }
      ASSERT_EQ(check.whole(), text) << "round " << round << ", way " << static_cast<int>(way);
      ASSERT_EQ(judged(way, bytes), text) << "round " << round << ", way " << static_cast<int>(way);
    }
  }
  // Both kinds were met often enough to tell.
  EXPECT_GT(texts, 500);
  EXPECT_GT(broken, 500);
}

}  // namespace
