// A walk that runs out of memory fails the run and says so: what it printed before stands, and
// nothing is printed as if the folder had been searched to its end.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/runner.h"
#include "test_files.h"
#include "throwing_file_system.h"

namespace {

using Call = testing_support::ThrowingFileSystem::Call;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome check(platform::FileSystemObject& fileSystem, const std::string& folder) {
  platform::ScopedFileSystemOverride use(fileSystem);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = cli::run({"-c", folder});
  Outcome run{status, testing::internal::GetCapturedStdout(),
              testing::internal::GetCapturedStderr()};
  return run;
}

TEST(WalkFailure, NoMemoryInTheWalkFailsTheRunAndSaysSo) {
  testing_support::TempFolder folder;
  const testing_support::Bytes marked = {0xEF, 0xBB, 0xBF, 'x'};
  for (const char* file : {"a.txt", "B/b.txt", "B/D/d.txt", "C/c.txt", "C/F/f.txt", "E/e.txt"}) {
    folder.write(file, marked);
  }
  const std::string root = folder.path().native();
  const Outcome whole = check(platform::nativeFileSystem(), root);
  ASSERT_EQ(whole.status, cli::kExitFound) << whole.err;
  ASSERT_EQ(whole.err.find("search ended early"), std::string::npos);

  const struct {
    Call call;
    int at;
  } faults[] = {{Call::FindFirstIn, 1},   {Call::FindFirstIn, 3},   {Call::FindNext, 2},
                {Call::FindNext, 6},      {Call::OpenSubFolder, 2}, {Call::SubFolderNames, 1},
                {Call::SubFolderNames, 4}};
  for (const auto& fault : faults) {
    SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(fault.call)) + ", call " +
                 std::to_string(fault.at));
    testing_support::ThrowingFileSystem throwing(platform::nativeFileSystem(), fault.call, fault.at,
                                                 root);
    const Outcome run = check(throwing, root);
    ASSERT_TRUE(throwing.struck());
    EXPECT_EQ(run.status, cli::kExitFailed);
    EXPECT_NE(run.err.find(root + ": search ended early: out of memory"), std::string::npos)
        << run.err;
    // The files printed are the first of the whole run's, in its order.
    EXPECT_EQ(whole.out.compare(0, run.out.size(), run.out), 0) << run.out;
  }
}

}  // namespace
#endif
