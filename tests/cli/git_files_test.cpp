/*
 * Tests the reading of git's index and config from bytes built in memory, with no repository
 * needed. index() makes small version 2 and 3 indexes, which the tests read whole, damage in
 * chosen places, or cut and flip at every byte; a version 4 index is put together by hand. The
 * config test reads one text and checks how names and values come out.
 */
#include "cli/git_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// An index of version 2 or 3 as git writes it: the header, each entry's fixed fields, its path
// padded with NULs to a multiple of 8 bytes, and a checksum.
std::string index(std::uint32_t version, const std::vector<std::string>& paths, bool extended = false) {
  const auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  std::string bytes = "DIRC" + be32(version) + be32(static_cast<std::uint32_t>(paths.size()));
  for (const std::string& path : paths) {
    // 40 bytes of file data and a 20-byte object id, left zero; the two flag bytes that follow
    // make 62.
    std::string entry(40 + 20, '\0');
    // The low 12 bits hold the path's length, capped at 0xFFF; 0x4000 announces the two further
    // flag bytes of version 3.
    const unsigned flags = (extended ? 0x4000u : 0u) | static_cast<unsigned>(std::min<std::size_t>(path.size(), 0xFFF));
    entry += static_cast<char>(flags >> 8);
    entry += static_cast<char>(flags & 0xFF);
    if (extended) entry += std::string(2, '\0');
    entry += path;
    // Adds 1 to 8 NULs, so a path has its end even when the size is already a multiple of 8. For
    // "a.txt", 62 + 5 = 67 bytes take 5 NULs and become 72.
    entry += std::string(8 - (entry.size() % 8), '\0');
    bytes += entry;
  }
  // The checksum is filler, and the first test expects an index that ends in it to be read.
  return bytes + std::string(20, '\x5a');
}

TEST(GitIndex, ReadsTheTrackedPathsSorted) {
  std::vector<std::string> paths;
  std::string failure;
  ASSERT_TRUE(cli::readGitIndex(index(2, {"b/x.txt", "a.txt", "c"}), 20, paths, failure)) << failure;
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "b/x.txt", "c"}));
  // paths still holds the three from before; the call must replace them, not add to them.
  ASSERT_TRUE(cli::readGitIndex(index(3, {"ita.txt"}, true), 20, paths, failure)) << failure;
  EXPECT_EQ(paths, (std::vector<std::string>{"ita.txt"}));
}

TEST(GitIndex, RefusesWhatItCannotVouchFor) {
  const std::string whole = index(2, {"a.txt", "b.txt"});
  struct Case {
    const char* what;
    std::string bytes;
  };
  // whole is 176 bytes: 12 of header, two entries of 72 and 20 of checksum. The cut at 40 thus
  // falls in the first entry, and the one at 12 + 62 + 3 leaves "a.t" with no NUL. In the last
  // case 0xFFFFFFF8 plus the 8 bytes of the extension's own header is 2^32, which 32 bits hold as
  // 0.
  const std::vector<Case> cases = {
      {"no header", "DIRX" + whole.substr(4)},
      {"version 5", whole.substr(0, 7) + '\x05' + whole.substr(8)},
      {"cut in an entry", whole.substr(0, 40)},
      {"cut in the header", whole.substr(0, 9)},
      {"a path without its end", whole.substr(0, 12 + 62 + 3)},
      {"extended flags in version 2", index(2, {"a"}, true)},
      {"split", whole.substr(0, whole.size() - 20) + "link" + std::string(3, '\0') + '\x14' +
                    std::string(20, 'h') + std::string(20, '\x5a')},
      {"empty", ""},
      // An extension whose size, added to where it starts, would wrap a 32-bit count to there.
      {"split after one that wraps", whole.substr(0, whole.size() - 20) + "TREE" + "\xFF\xFF\xFF\xF8" +
                                         "link" + std::string(24, '\0')},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    std::string failure;
    EXPECT_FALSE(cli::readGitIndex(c.bytes, 20, paths, failure)) << c.what;
    EXPECT_FALSE(failure.empty()) << c.what;
  }
}

TEST(GitIndex, EveryCutAndEveryFlippedByteIsReadSafely) {
  // Version 4 keeps each path as what to drop of the last one and what follows: a count of
  // 0x81 0x00 is 256, one that drops more than the last path holds is damage.
  std::string four = "DIRC" + std::string("\0\0\0\x04", 4) + std::string("\0\0\0\x03", 4);
  // The first path is "abc/def"; the second drops 3 characters of it and adds "xyz", giving
  // "abc/xyz". The third would drop 256 of those 7.
  for (const std::string& suffix : {std::string("\0abc/def", 8), std::string("\x03xyz", 4),
                                     std::string("\x81\x00q", 3)}) {
    // Entries of version 4 are not padded to 8 bytes; one NUL ends each.
    four += std::string(40 + 20, '\0') + std::string("\0\x07", 2) + suffix + '\0';
  }
  four += std::string(20, '\x5a');
  std::vector<std::string> paths;
  std::string failure;
  EXPECT_FALSE(cli::readGitIndex(four, 20, paths, failure));
  // Makes the third count 2, which turns "abc/xyz" into "abc/xq", so the loops below get past the
  // damage refused above. Three bytes replace three, and nothing after them moves.
  four.replace(four.rfind("\x81\x00q"), 3, std::string("\x02q\0", 3).substr(0, 3));
  for (const std::string& bytes : {index(2, {"a/b.txt", "c.txt", "d/e/f"}), four}) {
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      // The result is not checked, here or below, since a changed index may still be readable; the
      // call only has to return without a fault.
      cli::readGitIndex(bytes.substr(0, cut), 20, paths, failure);
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::string flipped = bytes;
      flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
      cli::readGitIndex(flipped, 20, paths, failure);
    }
  }
}

TEST(GitConfig, ReadsValuesAsGitDoes) {
  std::map<std::string, std::vector<std::string>> values;
  cli::readGitConfig(
      "\xEF\xBB\xBF# a comment\n"
      "[Core]\n"
      "\tExcludesFile = \"~/my ignore\" ; said why\n"
      "  ignoreCase\n"
      "[safe]\n"
      "  directory = /srv/a\n"
      "  directory = \n"
      "  directory = /srv/b # last\n"
      "[remote \"Origin\"]\n"
      "  url = x\\\n"
      "y\n"
      "[extensions]objectFormat=sha256\n",
      values);
  // Section and key names come out in lower case, while the quoted "Origin" below keeps its case.
  EXPECT_EQ(values["core.excludesfile"], (std::vector<std::string>{"~/my ignore"}));
  EXPECT_EQ(values["core.ignorecase"], (std::vector<std::string>{"true"}));
  // The empty value keeps its place in the list, because in git it cancels the directories named
  // before it.
  EXPECT_EQ(values["safe.directory"], (std::vector<std::string>{"/srv/a", "", "/srv/b"}));
  EXPECT_EQ(values["remote.Origin.url"], (std::vector<std::string>{"xy"}));
  EXPECT_EQ(values["extensions.objectformat"], (std::vector<std::string>{"sha256"}));
  // Each fallback is the opposite of what the word means, so the answer must come from the word;
  // "maybe" is no boolean and gets the fallback.
  EXPECT_TRUE(cli::gitBoolean("Yes", false));
  EXPECT_FALSE(cli::gitBoolean("off", true));
  EXPECT_TRUE(cli::gitBoolean("maybe", true));
}

}  // namespace
