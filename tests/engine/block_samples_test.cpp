#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/block_samples.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kLength = 3;  // the mark's length: how far each byte moves

// A file's bytes from the block on, before the deletion's block is written: what the block
// overwrites (the carry, then the block itself kLength places on) and the bytes behind it.
struct Block {
  std::uint64_t at;
  Bytes carry;    // the old bytes at [at, at + kLength)
  Bytes written;  // the new bytes of [at, at + count), which were at at + kLength on
  Bytes behind;   // the kLength bytes behind the block (the last ones it writes, as they were)
  std::size_t count() const { return written.size(); }
  Bytes old() const {
    Bytes bytes = carry;
    bytes.insert(bytes.end(), written.begin(), written.end() - kLength);
    return bytes;
  }
};

Block makeBlock(std::uint64_t at, std::size_t count, const std::string& kind, unsigned seed) {
  std::mt19937 random(seed);
  Bytes source(count + kLength);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (kind == "random") {
      source[i] = static_cast<std::uint8_t>(random());
    } else if (kind == "period of the shift") {
      // Pages that are the same old and new, but for one byte in a few of them.
      source[i] = static_cast<std::uint8_t>("abc"[i % 3]);
    } else {
      source[i] = ' ';
    }
  }
  if (kind != "random") {
    for (std::size_t i = 777; i < source.size(); i += 9001) source[i] = 'Z';
  }
  Block block{at, {}, {}, {}};
  block.carry.assign(source.begin(), source.begin() + kLength);
  block.written.assign(source.begin() + kLength, source.begin() + kLength + count);
  block.behind.assign(source.begin() + static_cast<std::ptrdiff_t>(count),
                      source.begin() + static_cast<std::ptrdiff_t>(count + kLength));
  return block;
}

// The file from the block on when a write stopped with the bytes before `cut` new.
Bytes cutAt(const Block& block, std::size_t cut) {
  Bytes file = block.old();
  std::copy(block.written.begin(), block.written.begin() + static_cast<std::ptrdiff_t>(cut),
            file.begin());
  file.insert(file.end(), block.behind.begin(), block.behind.end());
  return file;
}

TEST(BlockSamples, AWriteCutAtAnyPageIsRebuiltAndOneCutInsideAPageIsNeverRebuiltWrong) {
  const struct {
    std::uint64_t at;
    std::size_t count;
  } blocks[] = {{0, 3 * 4096 + 1000}, {65536, 65536}, {4096 * 5 + 100, 3 * 4096}, {7, 5}};
  for (const auto& shape : blocks) {
    for (const std::string kind : {"random", "period of the shift", "one byte again and again"}) {
      const Block block = makeBlock(shape.at, shape.count, kind, 11);
      const Bytes samples = engine::sampleDeletionBlock(
          block.at, block.written.data(), static_cast<std::uint32_t>(block.count()), block.carry);
      for (std::size_t cut = 0; cut <= shape.count; ++cut) {
        const std::uint64_t end = block.at + cut;
        const bool onAPage = end % 4096 == 0 || cut == 0 || cut == shape.count;
        // Every cut at a page; inside pages, a spread of them, the bytes around each edge too.
        if (!onAPage && cut % 997 != 0 && end % 4096 > 2 && end % 4096 < 4094) continue;
        std::string why;
        const auto rebuilt =
            engine::rebuildDeletionBlock(block.at, static_cast<std::uint32_t>(shape.count), kLength,
                                         cutAt(block, cut), samples, why);
        const std::string where = kind + ", block at " + std::to_string(shape.at) +
                                  ", the write cut after " + std::to_string(cut) + " bytes";
        if (onAPage) {
          ASSERT_TRUE(rebuilt) << where << ": " << why;
        }
        if (rebuilt) {
          ASSERT_EQ(*rebuilt, block.written) << where;
        } else {
          EXPECT_NE(why.find("bytes "), std::string::npos) << where;
        }
      }
    }
  }
}

TEST(BlockSamples, PagesWrittenOutOfOrderAreRebuiltOrRefusedNeverRebuiltWrong) {
  const Block block = makeBlock(262144, 4 * 4096, "random", 5);
  const Bytes samples = engine::sampleDeletionBlock(
      block.at, block.written.data(), static_cast<std::uint32_t>(block.count()), block.carry);
  int refused = 0;
  for (unsigned pages = 0; pages < 16; ++pages) {
    Bytes file = block.old();
    for (std::size_t page = 0; page < 4; ++page) {
      if ((pages >> page & 1) == 0) continue;
      std::copy_n(block.written.begin() + static_cast<std::ptrdiff_t>(page * 4096), 4096,
                  file.begin() + static_cast<std::ptrdiff_t>(page * 4096));
    }
    file.insert(file.end(), block.behind.begin(), block.behind.end());
    std::string why;
    const auto rebuilt =
        engine::rebuildDeletionBlock(block.at, 4 * 4096, kLength, file, samples, why);
    if (rebuilt) {
      EXPECT_EQ(*rebuilt, block.written) << "pages written: " << pages;
    } else {
      ++refused;
    }
  }
  // An old page in front of a new one has lost the bytes the new one took from it.
  EXPECT_GT(refused, 0);
}

TEST(BlockSamples, BytesThatAreNeitherOldNorNewAreRefusedWithTheirRange) {
  const Block block = makeBlock(0, 2 * 4096, "random", 3);
  const Bytes samples = engine::sampleDeletionBlock(
      block.at, block.written.data(), static_cast<std::uint32_t>(block.count()), block.carry);
  Bytes file = cutAt(block, 4096);
  // Another program's bytes over the whole second page.
  std::fill(file.begin() + 4096, file.begin() + 8192, std::uint8_t{0x55});
  std::string why;
  EXPECT_FALSE(engine::rebuildDeletionBlock(0, 2 * 4096, kLength, file, samples, why));
  EXPECT_NE(why.find("bytes 4096 to 8191"), std::string::npos) << why;
}

// A forward insertion's block: the carry (the kLength old bytes in front of it) and the
// block's old bytes; what is written is the first count bytes of the two joined.
struct ForwardBlock {
  std::uint64_t at;
  Bytes joined;  // carry, then the old bytes
  std::size_t count() const { return joined.size() - kLength; }
  Bytes old() const { return Bytes(joined.begin() + kLength, joined.end()); }
  // The file at the block when the pages given by `written` have their new bytes.
  Bytes with(const std::function<bool(std::size_t)>& written) const {
    Bytes file = old();
    for (std::size_t i = 0; i < count(); ++i) {
      if (written(i)) file[i] = joined[i];
    }
    return file;
  }
};

ForwardBlock makeForwardBlock(std::uint64_t at, std::size_t count, const std::string& kind,
                              unsigned seed) {
  const Block block = makeBlock(at, count, kind, seed);
  Bytes joined = block.carry;
  joined.insert(joined.end(), block.written.begin(), block.written.end());
  return {at, joined};
}

Bytes sampleForward(const ForwardBlock& block) {
  return engine::sampleInsertionBlock(block.at, block.joined.data(),
                                      static_cast<std::uint32_t>(block.count()), kLength);
}

TEST(BlockSamples, AForwardWriteCutAnywhereIsRebuiltAtPagesAndNeverRebuiltWrong) {
  const struct {
    std::uint64_t at;
    std::size_t count;
  } blocks[] = {
      {0, 3 * 4096 + 1000}, {1048576, 65533}, {4096 * 5 + 100, 3 * 4096}, {7, 5}, {4095, 4097}};
  for (const auto& shape : blocks) {
    for (const std::string kind : {"random", "period of the shift", "one byte again and again"}) {
      const ForwardBlock block = makeForwardBlock(shape.at, shape.count, kind, 17);
      const Bytes samples = sampleForward(block);
      for (std::size_t cut = 0; cut <= shape.count; ++cut) {
        const std::uint64_t end = block.at + cut;
        const bool onAPage = end % 4096 == 0 || cut == 0 || cut == shape.count;
        if (!onAPage && cut % 997 != 0 && end % 4096 > 2 && end % 4096 < 4094) continue;
        std::string why;
        const auto rebuilt = engine::rebuildInsertionBlock(
            block.at, static_cast<std::uint32_t>(shape.count), kLength,
            block.with([&](std::size_t i) { return i < cut; }), samples, why);
        const std::string where = kind + ", block at " + std::to_string(shape.at) +
                                  ", the write cut after " + std::to_string(cut) + " bytes";
        if (onAPage) {
          ASSERT_TRUE(rebuilt) << where << ": " << why;
        }
        if (rebuilt) {
          ASSERT_EQ(*rebuilt, block.old()) << where;
        } else {
          EXPECT_NE(why.find("bytes "), std::string::npos) << where;
        }
      }
    }
  }
}

// Each page's last old bytes are kept: whatever pages a power cut kept, the block is rebuilt.
TEST(BlockSamples, AForwardWriteWithAnyPagesWrittenIsRebuilt) {
  const ForwardBlock block = makeForwardBlock(1048576, 4 * 4096, "random", 5);
  const Bytes samples = sampleForward(block);
  for (unsigned pages = 0; pages < 16; ++pages) {
    std::string why;
    const auto rebuilt = engine::rebuildInsertionBlock(
        block.at, 4 * 4096, kLength,
        block.with([&](std::size_t i) { return (pages >> (i / 4096) & 1) != 0; }), samples, why);
    ASSERT_TRUE(rebuilt) << "pages written: " << pages << ": " << why;
    EXPECT_EQ(*rebuilt, block.old()) << "pages written: " << pages;
  }
}

TEST(BlockSamples, AForwardBlockWithBytesNeitherOldNorNewIsRefusedWithTheirRange) {
  const ForwardBlock block = makeForwardBlock(0, 2 * 4096, "random", 3);
  Bytes file = block.with([](std::size_t i) { return i < 4096; });
  std::fill(file.begin() + 4096, file.end(), std::uint8_t{0x55});
  std::string why;
  EXPECT_FALSE(
      engine::rebuildInsertionBlock(0, 2 * 4096, kLength, file, sampleForward(block), why));
  EXPECT_NE(why.find("bytes 4096 to 8191"), std::string::npos) << why;
}

}  // namespace
