// bomcut-cli on a synced cloud folder, on a fake file system whose listing says which files are
// kept online only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/runner.h"
#include "platform/fake_file_system.h"

namespace {

// A file kept online only is never opened (reading its first bytes would download all of it):
// the summary counts it, -v names it, and --include-online-only reads it as any other file.
TEST(OnlineOnlyFiles, ArePassedOverUnopenedCountedAndNamedUnlessAskedFor) {
  platform::FakeFileSystem fake;
  fake.setListingTellsKinds(true);
  fake.addFile("/cloud/here.txt", {0xEF, 0xBB, 0xBF, 'h'});
  fake.addFile("/cloud/online.txt", {0xEF, 0xBB, 0xBF, 'o'});
  fake.addFile("/cloud/sub/plain.txt", {'p'});
  fake.setOnlineOnly("/cloud/online.txt", true);
  fake.setOnlineOnly("/cloud/sub/plain.txt", true);
  platform::ScopedFileSystemOverride use(fake);
  const struct {
    std::vector<std::string> arguments;
    std::string out;
    std::vector<std::string> inErr, notInErr;
    int downloads;
  } cases[] = {
      {{"-c", "/cloud"},
       "/cloud/here.txt\n",
       {"1 file carries the mark", "2 files kept online only passed over"},
       {"online.txt"},
       0},
      {{"-c", "-v", "/cloud"},
       "/cloud/here.txt\n",
       {"/cloud/online.txt: unchanged: kept online only (not downloaded)",
        "/cloud/sub/plain.txt: unchanged: kept online only (not downloaded)",
        "2 files kept online only passed over"},
       {},
       0},
      {{"-c", "--include-online-only", "/cloud"},
       "/cloud/here.txt\n/cloud/online.txt\n",
       {"2 files carry the mark"},
       {"online only"},
       2},
  };
  int downloads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back() + " after " + c.arguments[c.arguments.size() - 2]);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cli::run(std::vector<platform::PathString>(c.arguments.begin(), c.arguments.end()));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string both = out + err;
    // -v names the files passed over among the results, on either stream.
    EXPECT_NE(both.find(c.out.substr(0, c.out.find('\n') + 1)), std::string::npos) << both;
    if (c.arguments[1] != "-v") {
      EXPECT_EQ(out, c.out);
    }
    for (const std::string& text : c.inErr) EXPECT_NE(both.find(text), std::string::npos) << both;
    for (const std::string& text : c.notInErr) {
      EXPECT_EQ(both.find(text), std::string::npos) << both;
    }
    downloads += c.downloads;
    EXPECT_EQ(fake.onlineOnlyOpens(), downloads);
  }
}

}  // namespace
#endif
