/*
 * Checks how a list of file names, given as raw bytes, becomes platform paths or is refused. Table
 * rows go straight to parsePathList, while readPathList is driven by a scripted reader and by real
 * files. The result carries both names and a failure text: an empty failure means the list was
 * taken, and a refused list yields no names, not even those decoded before the fault. The helpers
 * build both sides of each comparison, and platform branches cover the rules that differ on
 * Windows.
 */
#include "cli/path_list.h"

#include <gtest/gtest.h>

#include <deque>

#include "cli/console.h"
#include "test_files.h"

namespace {

using cli::PathList;
using platform::PathString;

// Goes through cli::fromUtf8, so one UTF-8 literal serves as the expected name whatever character
// type the platform's paths use.
std::vector<PathString> paths(std::initializer_list<const char*> utf8Names) {
  std::vector<PathString> result;
  for (const char* name : utf8Names) result.push_back(cli::fromUtf8(name));
  return result;
}

// Writes the byte order mark, then each 16-bit unit as it stands. Units are not checked for
// pairing, so a lone surrogate reaches the parser intact. For example, u"a" in little-endian order
// gives FF FE 61 00.
std::string utf16(std::u16string_view text, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    // The braces make a string of exactly these two bytes, a zero byte included; parentheses would
    // mean a count and a fill character.
    bytes += little ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

struct ListCase {
  const char* what;
  std::string bytes;
  bool nulSeparated;
  std::vector<PathString> names;
  std::string failure;
};

TEST(PathListTest, ListsAreDecodedOrRefusedWhole) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after an embedded NUL, where a plain literal would end at the
  // first one. The mark before "a.txt" is in octal because a hex escape would take the "a" as one
  // more digit. The UTF-16 row cut short has 13 bytes: 2 of mark, 10 of text and an odd one.
  const std::vector<ListCase> cases = {
      {"lines, CR LF, empty lines", "a.txt\r\n\nsub/b.txt\nlast", false,
       paths({"a.txt", "sub/b.txt", "last"}), ""},
      {"NUL-separated, a CR kept", "a.txt\0b\r\0\0с.txt\0"s, true, paths({"a.txt", "b\r", "с.txt"}),
       ""},
      {"the UTF-8 mark skipped", "\357\273\277a.txt\nb.txt\n", false, paths({"a.txt", "b.txt"}),
       ""},
      {"the UTF-8 mark skipped with -0", "\357\273\277a.txt\0"s, true, paths({"a.txt"}), ""},
      {"a mark later on is part of a name", "a.txt\n\357\273\277b.txt\n", false,
       paths({"a.txt", "\357\273\277b.txt"}), ""},
      {"UTF-16 LE with its mark", utf16(u"t\\Папка\\д.txt\r\nx.txt\r\n", true), false,
       paths({"t\\Папка\\д.txt", "x.txt"}), ""},
      {"UTF-16 BE with its mark", utf16(u"д.txt\n\U0001F600.txt", false), false,
       paths({"д.txt", "\U0001F600.txt"}), ""},
      {"UTF-16 with -0", utf16(u"a.txt\0b.txt"s, true), true, paths({"a.txt", "b.txt"}), ""},
      {"a NUL in a list of lines",
       "a.txt\nb.txt\0c.txt\n"s,
       false,
       {},
       "the list holds NUL bytes: use -0"},
      {"a NUL at the very start", "\0a.txt\n"s, false, {}, "the list holds NUL bytes: use -0"},
      {"a NUL in a UTF-16 list of lines",
       utf16(u"a.txt\n\0b.txt"s, true),
       false,
       {},
       "the list holds NUL bytes: use -0"},
      {"UTF-16 cut in half a character",
       utf16(u"a.txt", true) + "x",
       false,
       {},
       "the list is not valid UTF-16"},
      {"nothing but the mark", "\xEF\xBB\xBF", false, {}, ""},
      {"empty", "", true, {}, ""},
  };
  for (const ListCase& row : cases) {
    SCOPED_TRACE(row.what);
    const PathList list = cli::parsePathList(row.bytes, row.nulSeparated);
    EXPECT_EQ(list.failure, row.failure);
    EXPECT_EQ(list.names, row.names);
    EXPECT_EQ(list.failure.find('\0'), std::string::npos);
  }
}

TEST(PathListTest, TextThatIsNotThePlatformsIsRefused) {
#ifdef _WIN32
  // Names become UTF-16: a list in another code page would name other files.
  EXPECT_EQ(cli::parsePathList("a.txt\n\xEF\xF0\xE8.txt\n", false).failure,
            "the list is not valid UTF-8");
  // Windows names may hold a lone surrogate; a UTF-16 list keeps it.
  const PathList lone = cli::parsePathList(utf16(u"a\xD800.txt", true), false);
  EXPECT_EQ(lone.failure, "");
  EXPECT_EQ(lone.names, std::vector<PathString>{PathString(L"a\xD800.txt")});
#else
  // Names are bytes: any byte but NUL and the separator is a name's own.
  EXPECT_EQ(cli::parsePathList("\xFF\x01.txt\n", false).names,
            std::vector<PathString>{"\xFF\x01.txt"});
  // A surrogate without its partner has no UTF-8 form, so no byte name can be made from it.
  EXPECT_EQ(cli::parsePathList(utf16(u"a\xD800.txt", true), false).failure,
            "the list is not valid UTF-16");
#endif
}

// A reader that gives its chunks and then fails, as a disk does with EIO.
cli::ListReader failingReader(std::deque<std::string> chunks) {
  // The lambda owns its copy of the chunks and uses one up per call. A chunk must fit the caller's
  // buffer, since whatever exceeds size is dropped with it.
  return [chunks](char* buffer, std::size_t size,
                  std::string& reason) mutable -> std::optional<std::size_t> {
    // Running out of chunks is an error, not the end of the list; an empty chunk gives 0 bytes,
    // which is the end.
    if (chunks.empty()) {
      reason = "Input/output error";
      return std::nullopt;
    }
    const std::string chunk = chunks.front().substr(0, size);
    chunks.pop_front();
    std::copy(chunk.begin(), chunk.end(), buffer);
    return chunk.size();
  };
}

TEST(PathListTest, AReadThatFailsRefusesTheList) {
  const PathList atStart = cli::readPathList(failingReader({}), false);
  EXPECT_EQ(atStart.failure, "cannot be read: Input/output error");
  EXPECT_TRUE(atStart.names.empty());
  // The last name before the failure may be cut short and name another file.
  const PathList partWay = cli::readPathList(failingReader({"a.txt\nimport", "ant.txt\n"}), false);
  // The chunks hold 12 and 8 bytes, hence 20. The list is refused although its last line was
  // complete, because the reader can't know that nothing followed.
  EXPECT_EQ(partWay.failure, "cannot be read past byte 20: Input/output error");
  EXPECT_TRUE(partWay.names.empty());
  // The empty third chunk ends the list before the failure is reached, and "b" joins ".txt" across
  // two reads.
  const PathList whole = cli::readPathList(failingReader({"a.txt\nb", ".txt\n", ""}), false);
  EXPECT_EQ(whole.failure, "");
  EXPECT_EQ(whole.names, paths({"a.txt", "b.txt"}));
}

TEST(PathListTest, AListThatIsAFolderOrMissingIsAFailure) {
  testing_support::TempFolder folder;
  const PathString list = folder.write("list", testing_support::bytesOf("a.txt\r\nb.txt\r\n"));
  EXPECT_EQ(cli::readPathList(list, false).names, paths({"a.txt", "b.txt"}));
  EXPECT_EQ(cli::readPathList(folder.makeFolder("sub"), false).failure,
            "cannot be read: it is a folder");
  EXPECT_EQ(cli::readPathList(folder.at("missing"), false).failure, "no such file or folder");
}

TEST(PathListTest, ListedNamesWithWildcardsNameNoFileOnWindows) {
#ifdef _WIN32
  // Win32 file searches treat ? and * as patterns, so such a name could match files the list never
  // named.
  for (const wchar_t* name : {L"???.txt", L"t\\*.txt", L"a?"}) {
    EXPECT_EQ(cli::listedNameFault(name), "not a valid file name");
  }
#else
  // Elsewhere these are ordinary name characters, and an empty result means no fault.
  EXPECT_EQ(cli::listedNameFault("???.txt"), "");
#endif
  EXPECT_EQ(cli::listedNameFault(cli::fromUtf8("t/Папка/д.txt")), "");
}

}  // namespace
