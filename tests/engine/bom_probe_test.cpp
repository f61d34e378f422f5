/*
 * Checks how a file's first three bytes are read, judged as the mark EF BB BF and stripped, both
 * through the window functions, which take a path, and through the engine functions, which take a
 * file system and a location in an open folder. Tests on real files use a temporary folder; tests
 * of failures use a fake file system with injected faults, and an override sends the window calls
 * to it. After a refused or failed rewrite the content is read back to show that it did not
 * change. The later tests set the two ways side by side: the folder's path may lead elsewhere by
 * then, or name a link, a folder or a FIFO.
 */
#include "engine/bom_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/fake_file_system.h"
#include "window/bom_routines.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::readBytes;
using testing_support::TempFolder;

// One file's content with the answers of the three window calls. hasMark serves twice, as the
// answer of hasFileBOM and of removeFileBOM, because a removal gives true only when there was a
// mark to take.
struct ProbeCase {
  // Becomes the end of the test's name, so it has to be unique in the table and made of ASCII
  // letters, digits or underscores.
  const char* name;
  Bytes content;
  // Bytes the file is too short to have are expected as 0: a file of EF BB gives EF BB 00, and an
  // empty one 00 00 00.
  engine::BomBytes expected;
  bool hasMark;
  Bytes afterRemoval;  // the content after removeFileBOM; the same content when it fails
};

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, ReadsTheFirstThreeBytesAndStripsOnlyTheMark) {
  const ProbeCase& c = GetParam();
  TempFolder folder;
  const auto path = folder.write("probe.txt", c.content);

  // The probes come before the removal, since the removal changes the very bytes they look at. A
  // short or empty file is a normal answer here, not an error.
  const window::FileBomResult result = window::getFileBOM(path);
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.bytes.first, c.expected.first);
  EXPECT_EQ(result.bytes.second, c.expected.second);
  EXPECT_EQ(result.bytes.third, c.expected.third);
  EXPECT_EQ(window::hasFileBOM(path), c.hasMark);

  EXPECT_EQ(window::removeFileBOM(path), c.hasMark);
  EXPECT_EQ(readBytes(path), c.afterRemoval);
}

// The rows stand around the edges of the three-byte comparison: fewer bytes than the mark, the
// mark with nothing behind it, its bytes reversed, and the UTF-16 marks. The double mark shows
// that one call takes three bytes and no more: its 7 bytes become 4, which still begin with a
// mark.
INSTANTIATE_TEST_SUITE_P(
    Files, ProbeTable,
    ::testing::Values(
        ProbeCase{"Empty", {}, {0, 0, 0}, false, {}},
        ProbeCase{"TwoBytesOfTheMark", {0xEF, 0xBB}, {0xEF, 0xBB, 0}, false, {0xEF, 0xBB}},
        ProbeCase{"ExactlyTheMark", {0xEF, 0xBB, 0xBF}, {0xEF, 0xBB, 0xBF}, true, {}},
        ProbeCase{"MarkAndOneByte", {0xEF, 0xBB, 0xBF, 0x61}, {0xEF, 0xBB, 0xBF}, true, {0x61}},
        ProbeCase{"DoubleMarkLosesOnlyTheFirst",
                  {0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x62},
                  {0xEF, 0xBB, 0xBF},
                  true,
                  {0xEF, 0xBB, 0xBF, 0x62}},
        ProbeCase{"ReversedMark",
                  {0xBF, 0xBB, 0xEF, 0x61},
                  {0xBF, 0xBB, 0xEF},
                  false,
                  {0xBF, 0xBB, 0xEF, 0x61}},
        ProbeCase{"Utf16LittleEndian",
                  {0xFF, 0xFE, 0x61, 0x00},
                  {0xFF, 0xFE, 0x61},
                  false,
                  {0xFF, 0xFE, 0x61, 0x00}},
        ProbeCase{"Utf16BigEndian",
                  {0xFE, 0xFF, 0x00, 0x61},
                  {0xFE, 0xFF, 0x00},
                  false,
                  {0xFE, 0xFF, 0x00, 0x61}},
        ProbeCase{"PlainText", {'a', 'b', 'c', 'd'}, {'a', 'b', 'c'}, false, {'a', 'b', 'c', 'd'}}),
    [](const auto& info) { return std::string(info.param.name); });

// The wrong triples break the order, the last byte and the first byte in turn, so a comparison
// that skips either end or ignores the order fails.
TEST(IsBom, OnlyTheThreeBytesInOrder) {
  EXPECT_TRUE(engine::isBOM({0xEF, 0xBB, 0xBF}));
  EXPECT_FALSE(engine::isBOM({0xBF, 0xBB, 0xEF}));
  EXPECT_FALSE(engine::isBOM({0xEF, 0xBB, 0x00}));
  EXPECT_FALSE(engine::isBOM({0x00, 0xBB, 0xBF}));
}

TEST(GetFileBom, FolderAndMissingPathAreNotFound) {
  TempFolder folder;
  folder.makeFolder("sub.txt");
  // A folder with a file's name, a name that does not exist and the temporary folder itself get
  // the same error number 1, so a caller cannot tell a folder from a missing file.
  for (const auto& path :
       {folder.at("sub.txt"), folder.at("missing.txt"), folder.path().native()}) {
    const window::FileBomResult result = window::getFileBOM(path);
    // An assertion, not an expectation, because the lines below read through the optional error.
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->number, 1);
    EXPECT_EQ(result.error->source, "Function.getFileBOM");
    EXPECT_EQ(result.error->description, "Файл не найден");
    EXPECT_FALSE(window::hasFileBOM(path));
    EXPECT_FALSE(window::removeFileBOM(path));
  }
}

// Another program holds the file and shares nothing: on Windows even the probe cannot open it;
// on POSIX only a rewrite is shut out, and the probe reads the mark.
TEST(GetFileBom, FileHeldWithoutSharingGivesTheSystemsOwnError) {
  TempFolder folder;
  const auto path = folder.write("held.txt", {0xEF, 0xBB, 0xBF, 'x'});
  {
    // The hold lives only in this inner block. It has to be gone before the content is read back
    // below, as on Windows that read would be shut out too.
    testing_support::ExclusiveHold hold(path);
    ASSERT_TRUE(hold.held());
#ifdef _WIN32
    const window::FileBomResult result = window::getFileBOM(path);
    ASSERT_TRUE(result.error);
    // Numbers 1 and 2 are the function's own errors, for a file not found and for no file left to
    // open, so a sharing failure must carry some other number.
    EXPECT_NE(result.error->number, 1);
    EXPECT_NE(result.error->number, 2);
    EXPECT_FALSE(result.error->description.empty());
    EXPECT_FALSE(window::hasFileBOM(path));
#else
    EXPECT_TRUE(window::hasFileBOM(path));
#endif
    // The refusal is the same on both systems, and its reason must reach the caller: an empty text
    // would leave the user with a bare false.
    std::string whyNot;
    EXPECT_FALSE(window::removeFileBOM(path, &whyNot));
    EXPECT_FALSE(whyNot.empty());
  }
  EXPECT_EQ(readBytes(path), (Bytes{0xEF, 0xBB, 0xBF, 'x'}));
}

const platform::PathString kFakeFile = BOMCUT_PATH("/fake/a.txt");

TEST(GetFileBom, NoFileLeftToOpenIsNumberTwo) {
  platform::FakeFileSystem fake;
  fake.addFile(kFakeFile, {0xEF, 0xBB, 0xBF});
  fake.exhaustFileLimit(true);
  // The window functions take no file system, so this override is what leads them to the fake one.
  // It lasts until the end of the test.
  platform::ScopedFileSystemOverride use(fake);

  const window::FileBomResult result = window::getFileBOM(kFakeFile);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->number, 2);
  EXPECT_EQ(result.error->source, "Function.getFileBOM");
  EXPECT_EQ(result.error->description, "Не удалось получить свободный номер файла");
  EXPECT_FALSE(window::hasFileBOM(kFakeFile));
  // The same through the folder a walk holds.
  fake.exhaustFileLimit(false);
  // The limit is lifted just for this call, so that the folder can be opened and held. It is set
  // again before the probes, which then fail on opening the file and not on reaching its folder.
  const platform::FileLocation file = testing_support::inHeldFolder(fake, kFakeFile);
  fake.exhaustFileLimit(true);
  EXPECT_FALSE(engine::hasFileBOM(fake, file));
  const engine::FileProbe probe = engine::probeFile(fake, file, platform::LinkPolicy::Refuse);
  ASSERT_TRUE(probe.error);
  EXPECT_TRUE(probe.error->tooManyOpenFiles);
}

TEST(GetFileBom, FailedReadIsHandedOnAndTheFileIsClosed) {
  platform::FakeFileSystem fake;
  fake.addFile(kFakeFile, {0xEF, 0xBB, 0xBF});
  // The number says which read fails, here the first.
  fake.addFault({platform::FakeFileSystem::Operation::Read, 1});
  platform::ScopedFileSystemOverride use(fake);

  const window::FileBomResult result = window::getFileBOM(kFakeFile);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->description, "injected fault");
  EXPECT_EQ(fake.openFiles(), 0);
  // The first read was spent by the call above, so the fault for the probe through the folder is
  // set on the second.
  fake.addFault({platform::FakeFileSystem::Operation::Read, 2});
  const engine::FileProbe probe = engine::probeFile(
      fake, testing_support::inHeldFolder(fake, kFakeFile), platform::LinkPolicy::Refuse);
  ASSERT_TRUE(probe.error);
  EXPECT_EQ(probe.error->message, "injected fault");
  EXPECT_EQ(fake.openFiles(), 0);
}

TEST(RemoveFileBom, MarkedFileThatCannotBeOpenedForWritingIsUntouched) {
  platform::FakeFileSystem fake;
  fake.addFile(kFakeFile, {0xEF, 0xBB, 0xBF, 'a'});
  // The fault strikes only the opening for a rewrite. The probe opens the file in another way and
  // still sees the mark, so the removal gets past its check and fails at the opening.
  fake.addFault({platform::FakeFileSystem::Operation::OpenExclusive, 1});
  platform::ScopedFileSystemOverride use(fake);

  EXPECT_TRUE(window::hasFileBOM(kFakeFile));
  EXPECT_FALSE(window::removeFileBOM(kFakeFile));
  EXPECT_EQ(fake.content(kFakeFile), (Bytes{0xEF, 0xBB, 0xBF, 'a'}));
  fake.addFault({platform::FakeFileSystem::Operation::OpenExclusive, 2});
  const engine::StripResult strip =
      engine::stripFileBOM(fake, testing_support::inHeldFolder(fake, kFakeFile));
  EXPECT_EQ(strip.outcome, engine::StripOutcome::Failed);
  // Failed alone does not tell whether the content was touched; this flag does, and it must agree
  // with the unchanged bytes below.
  EXPECT_FALSE(strip.rewritten);
  EXPECT_EQ(fake.content(kFakeFile), (Bytes{0xEF, 0xBB, 0xBF, 'a'}));
}

// A read may give fewer bytes than asked for before the end: every probe still judges the
// file's first bytes, all of them.
TEST(ProbeUnderInjectedFaults, AShortReadStillGivesTheFirstBytes) {
  // The second file is chosen because its mark begins with another one: FF FE alone is the mark of
  // UTF-16 LE, and only the two zero bytes behind it make it UTF-32 LE. A probe that stops after a
  // short read of one or two bytes would name the wrong encoding or none.
  const struct {
    const char* name;
    Bytes content;
    bool marked;
    const char* wideMark;
  } files[] = {
      {"marked", {0xEF, 0xBB, 0xBF, 'x', 'y'}, true, nullptr},
      {"UTF-32 LE", {0xFF, 0xFE, 0, 0, 'a', 0, 0, 0}, false, "UTF-32 LE"},
  };
  // The common form of the routes' answers. wideMark stays null for a route that reports only the
  // three-byte mark.
  struct Seen {
    bool marked;
    const char* wideMark = nullptr;
  };
  const struct {
    const char* name;
    // The routes by path use only file.path and leave the file system argument alone; the override
    // brings them to the same fake.
    std::function<Seen(platform::FileSystemObject&, const platform::FileLocation&)> probe;
    bool tellsWideMark = false;
  } routes[] = {
      {"getFileBOM",
       [](platform::FileSystemObject&, const platform::FileLocation& file) {
         const window::FileBomResult result = window::getFileBOM(file.path);
         EXPECT_FALSE(result.error);
         return Seen{!result.error && engine::isBOM(result.bytes)};
       }},
      {"hasFileBOM by path",
       [](platform::FileSystemObject&, const platform::FileLocation& file) {
         return Seen{window::hasFileBOM(file.path)};
       }},
      {"hasFileBOM in its folder",
       [](platform::FileSystemObject& fileSystem, const platform::FileLocation& file) {
         return Seen{engine::hasFileBOM(fileSystem, file)};
       }},
      {"probeFile in its folder",
       [](platform::FileSystemObject& fileSystem, const platform::FileLocation& file) {
         const engine::FileProbe probe =
             engine::probeFile(fileSystem, file, platform::LinkPolicy::Refuse);
         EXPECT_FALSE(probe.error);
         return Seen{engine::isBOM(probe.bytes), probe.wideMark};
       },
       true},
  };
  for (const auto& file : files) {
    for (const auto& route : routes) {
      // A file without the mark shows a short read only where the wider mark is told.
      if (!file.marked && !route.tellsWideMark) continue;
      for (const std::uint32_t bytes : {1u, 2u}) {
        SCOPED_TRACE(std::string(file.name) + ", " + route.name + ", " + std::to_string(bytes) +
                     " bytes a read");
        platform::FakeFileSystem fake;
        fake.addFile(kFakeFile, file.content);
        // Four short reads cover the longest mark at the slowest pace: at one byte a read, FF, FE,
        // 00 and 00 take four reads; at two bytes, two are enough.
        for (int read = 1; read <= 4; ++read) {
          fake.addFault({platform::FakeFileSystem::Operation::Read, read,
                         platform::FakeFileSystem::FaultKind::Short, bytes});
        }
        platform::ScopedFileSystemOverride use(fake);
        const Seen seen = route.probe(fake, testing_support::inHeldFolder(fake, kFakeFile));
        EXPECT_EQ(seen.marked, file.marked);
        if (route.tellsWideMark) {
          // The comparison takes null pointers: two nulls are equal, as for the file with the
          // three-byte mark, and a null against a text is a plain failure.
          EXPECT_STREQ(seen.wideMark, file.wideMark);
        }
        EXPECT_EQ(fake.openFiles(), 0);
      }
    }
  }
}

// What a walk found in a folder it holds is probed and rewritten in that very folder, whatever
// has been put under the folder's path since: the files there now are not touched.
TEST(ThroughTheHeldFolder, TheFilesFoundAreTheOnesProbedAndRewritten) {
  const platform::PathString tree = BOMCUT_PATH("/fake/tree");
  const platform::PathString moved = BOMCUT_PATH("/fake/moved");
  const platform::PathString outside = BOMCUT_PATH("/fake/outside");
  // The name is copied character by character through the iterator constructor, as a path's
  // characters are wide on Windows. That suits only ASCII names like the ones here.
  const auto in = [](const platform::PathString& folder, const char* name) {
    return platform::joinPath(folder, platform::PathString(name, name + std::strlen(name)));
  };
  // The contents differ between the held folder and the others, so the final comparisons show
  // which file was really rewritten.
  const Bytes markedIn = {0xEF, 0xBB, 0xBF, 'i', 'n'};
  const Bytes markedOther = {0xEF, 0xBB, 0xBF, 'o', 't', 'h', 'e', 'r'};
  const Bytes plainIn = testing_support::bytesOf("in\n");
  const Bytes plainOther = testing_support::bytesOf("other\n");
  const struct {
    const char* name;
    std::function<void(platform::FakeFileSystem&)> meanwhile;
  } cases[] = {
      {"renamed, and a link to another folder put in its place",
       [&](platform::FakeFileSystem& fake) {
         fake.rename(tree, moved);
         fake.addLink(tree, outside);
       }},
      {"renamed, and another folder of the same names put in its place",
       [&](platform::FakeFileSystem& fake) {
         fake.rename(tree, moved);
         fake.addFile(in(tree, "marked.txt"), markedOther);
         fake.addFile(in(tree, "plain.txt"), plainOther);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeFileSystem fake;
    fake.addFile(in(tree, "marked.txt"), markedIn);
    fake.addFile(in(tree, "plain.txt"), plainIn);
    fake.addFile(in(outside, "marked.txt"), markedOther);
    fake.addFile(in(outside, "plain.txt"), plainOther);
    // Both locations are taken before the swap, while the path still leads to the original folder.
    // Taken after it, they would name the files put in its place.
    const platform::FileLocation marked =
        testing_support::inHeldFolder(fake, in(tree, "marked.txt"));
    const platform::FileLocation plain = testing_support::inHeldFolder(fake, in(tree, "plain.txt"));
    c.meanwhile(fake);

    EXPECT_TRUE(engine::hasFileBOM(fake, marked));
    const engine::FileProbe probe = engine::probeFile(fake, marked, platform::LinkPolicy::Refuse);
    ASSERT_FALSE(probe.error) << probe.error->message;
    platform::SystemError error;
    // The original file is now reached under the moved folder, so an equal identity proves that
    // the probe opened that one and not its namesake under the old path.
    EXPECT_EQ(probe.identity,
              fake.IdentityOf(in(moved, "marked.txt"), platform::LinkPolicy::Refuse, error));
    engine::StripOptions options;
    options.links = platform::LinkPolicy::Refuse;
    // Ties the rewrite to the state the probe saw, so a file that is not the one probed is
    // refused.
    options.expected = probe.state;
    EXPECT_EQ(engine::stripFileBOM(fake, marked, options).outcome, engine::StripOutcome::Stripped);
    EXPECT_EQ(engine::wouldAddFileBOM(fake, plain, platform::LinkPolicy::Refuse, error),
              engine::AddOutcome::Added);
    // The options still carry the state of marked.txt, so adding a mark to plain.txt must fail.
    // Once the expected state is dropped below, the same call goes through.
    EXPECT_EQ(engine::addFileBOM(fake, plain, options).outcome, engine::AddOutcome::Failed)
        << "not the file probed";
    options.expected.reset();
    EXPECT_EQ(engine::addFileBOM(fake, plain, options).outcome, engine::AddOutcome::Added);

    EXPECT_EQ(fake.content(in(moved, "marked.txt")), testing_support::bytesOf("in"));
    EXPECT_EQ(fake.content(in(moved, "plain.txt")), (Bytes{0xEF, 0xBB, 0xBF, 'i', 'n', '\n'}));
    // In the first case this path runs through the link into the outside folder, in the second it
    // names the new files; the expected content is the same for both.
    EXPECT_EQ(fake.content(in(tree, "marked.txt")), markedOther);
    EXPECT_EQ(fake.content(in(tree, "plain.txt")), plainOther);
    EXPECT_EQ(fake.content(in(outside, "marked.txt")), markedOther);
    EXPECT_EQ(fake.content(in(outside, "plain.txt")), plainOther);
  }
}

}  // namespace

// Through the folder a walk holds, the probe answers as the probe by path does for every kind
// of entry, also for those the kind of which only the open file tells: a FIFO with the mark
// waiting in it is no file, a link to a marked file is followed as the path would be, and a
// folder is no file.
TEST(HasFileBomThroughTheFolder, AnswersAsThePathDoesForEveryKindOfEntry) {
  TempFolder folder;
  folder.write("marked.txt", {0xEF, 0xBB, 0xBF, 'x'});
  folder.write("plain.txt", {'x', 'y', 'z'});
  folder.write("short.txt", {0xEF, 0xBB});
  folder.makeFolder("folder.txt");
  std::vector<std::string> names{"marked.txt", "plain.txt", "short.txt", "folder.txt",
                                 "missing.txt"};
#ifndef _WIN32
  std::error_code error;
  // Creating a link may be forbidden; the name then stays off the list and the other entries are
  // still checked.
  std::filesystem::create_symlink(folder.path() / "marked.txt", folder.path() / "link.txt", error);
  if (!error) names.push_back("link.txt");
  ASSERT_EQ(::mkfifo(folder.at("fifo.txt").c_str(), 0600), 0);
  // A writer holds the FIFO open with the mark in it, so a read would find the mark.
  const int writer = ::open(folder.at("fifo.txt").c_str(), O_RDWR | O_NONBLOCK);
  // Opened for reading and writing, the FIFO needs no second party; a write-only opening with
  // O_NONBLOCK fails while nobody reads.
  ASSERT_GE(writer, 0);
  // The bytes wait in the FIFO only while some descriptor is open, so the writer is closed after
  // the loop and not here.
  ASSERT_EQ(::write(writer, "\xEF\xBB\xBF", 3), 3);
  names.push_back("fifo.txt");
#endif
  platform::FileSystemObject& native = platform::sharedFileSystem();
  platform::SystemError openError;
  // Has to outlive the loop, as each location below uses its handle.
  const auto held = native.OpenFolder(folder.path().native(), openError);
  ASSERT_TRUE(held) << openError.message;
  for (const std::string& name : names) {
    const platform::PathString path = folder.at(name);
    // The last argument is the length of the name within the path, the 1 being the separator: for
    // /tmp/x/plain.txt it is 16 - 6 - 1 = 9.
    const platform::FileLocation inFolder(
        path, held->handle(), folder.at(name).size() - folder.path().native().size() - 1);
    const bool expected = name == "marked.txt" || name == "link.txt";
    EXPECT_EQ(engine::hasFileBOM(native, inFolder), expected) << name;
    EXPECT_EQ(engine::hasFileBOM(native, platform::FileLocation(path)), expected) << name;
    EXPECT_EQ(window::hasFileBOM(path), expected) << name;
  }
#ifndef _WIN32
  ::close(writer);
#endif
}
