#include "window/listed_strip.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_file_system.h"
#include "platform/win32_text.h"
#include "test_files.h"
#include "window/bom_routines.h"

namespace {

using testing_support::Bytes;
using Operation = platform::FakeFileSystem::Operation;

// A dropped or given file is stripped through the one open that rewrites it, whatever the list
// said of it; what came to nothing is told in the window's words, as the probe told it.
TEST(ListedStrip, AFileKnownByItsPathIsOpenedOnceAndWhatCameToNothingIsTold) {
  const platform::PathString file = BOMCUT_PATH("/fake/a.txt");
  const Bytes marked = {0xEF, 0xBB, 0xBF, 'a'};
  const struct {
    const char* name;
    bool present;
    Bytes content;
    bool noFreeHandle;
    bool stripped;
    const char* whyNot;  // UTF-8; empty when stripped
    Bytes after;
  } cases[] = {
      {"marked", true, marked, false, true, "", {'a'}},
      {"without the mark", true, {'a', 'b'}, false, false, window::kNoMarkReason, {'a', 'b'}},
      {"gone since", false, {}, false, false, window::kFileNotFound, {}},
      {"no handle to be had", true, marked, true, false, window::kNoFreeFileNumber, marked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeFileSystem fake;
    fake.addFolder(BOMCUT_PATH("/fake"));
    if (c.present) fake.addFile(file, c.content);
    fake.exhaustFileLimit(c.noFreeHandle);
    // Every way to the file leads to the fake, the process-wide one's too.
    platform::ScopedFileSystemOverride use(fake);
    window::ListedStrip strip(fake);
    const window::StripAnswer answer = strip.strip(window::ListedFile{file, nullptr, 0, {}});
    fake.exhaustFileLimit(false);
    EXPECT_EQ(answer.stripped, c.stripped);
    EXPECT_EQ(answer.whyNot, platform::wideFromUtf8(c.whyNot));
    EXPECT_EQ(fake.calls(Operation::OpenForReading), 0) << "probed before the strip";
    EXPECT_EQ(fake.calls(Operation::OpenExclusive), 1);
    if (c.present) {
      EXPECT_EQ(fake.content(file), c.after);
    }
    EXPECT_EQ(fake.openFiles(), 0);
  }
}

}  // namespace
