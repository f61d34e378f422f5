// On a file system where an open for writing that writes nothing goes unseen (Windows, the
// fake), a plain strip run opens each file once, under the handle that rewrites it, and tells
// every file as a run that probes first tells it; a run that must know a file before it decides
// (--check, --add) still probes.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/runner.h"
#include "platform/fake_file_system.h"

namespace {

using Operation = platform::FakeFileSystem::Operation;

TEST(PlainStrip, OpensEachFileOnceAndTellsItAsAProbeWould) {
  const struct {
    std::vector<std::string> arguments;
    std::string out;
    std::vector<std::string> inErr;
    int status, probes, exclusiveOpens;
    std::vector<std::uint8_t> markedAfter;
  } cases[] = {
      {{"-v", "/tree"},
       "/tree/marked.txt\n",
       {"/tree/plain.txt: unchanged: no mark",
        "/tree/wide.txt: unchanged: begins with a UTF-16 LE mark",
        "1 file changed (*.txt), 0 failed, 1 begins with a UTF-16 or UTF-32 mark"},
       0,
       0,
       3,
       {'m'}},
      // The same file twice, one file at a time: the second is claimed under its own handle,
      // found reached before, and let go of unread.
      {{"-j", "1", "-v", "/tree", "/tree/marked.txt"},
       "/tree/marked.txt\n",
       {"/tree/marked.txt: unchanged: reached before", "1 file changed (*.txt), 0 failed"},
       0,
       0,
       4,
       {'m'}},
      {{"-c", "-v", "/tree"},
       "/tree/marked.txt\n",
       {"/tree/wide.txt: unchanged: begins with a UTF-16 LE mark", "1 file carries the mark"},
       1,
       3,
       0,
       {0xEF, 0xBB, 0xBF, 'm'}},
      {{"--add", "/tree/plain.txt"}, "/tree/plain.txt\n", {}, 0, 1, 1, {0xEF, 0xBB, 0xBF, 'm'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    platform::FakeFileSystem fake;
    fake.setListingTellsKinds(true);
    fake.addFile("/tree/marked.txt", {0xEF, 0xBB, 0xBF, 'm'});
    fake.addFile("/tree/plain.txt", {'p'});
    fake.addFile("/tree/wide.txt", {0xFF, 0xFE, 'w', 0});
    platform::ScopedFileSystemOverride use(fake);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status =
        cli::run(std::vector<platform::PathString>(c.arguments.begin(), c.arguments.end()));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << err;
    EXPECT_EQ(out, c.out) << err;
    for (const std::string& text : c.inErr) EXPECT_NE(err.find(text), std::string::npos) << err;
    EXPECT_EQ(fake.calls(Operation::OpenForReading), c.probes);
    EXPECT_EQ(fake.calls(Operation::OpenExclusive), c.exclusiveOpens);
    EXPECT_EQ(fake.content("/tree/marked.txt"), c.markedAfter);
  }
}

}  // namespace
#endif
