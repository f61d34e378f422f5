#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/bom_probe.h"
#include "platform/file_system.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempFolder;
namespace fs = std::filesystem;

// The user's state folder, inside the test's own folder for as long as it lives.
class StateFolderHere {
 public:
  explicit StateFolderHere(const fs::path& base) {
#ifdef _WIN32
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size > 0) {
      previous_.resize(size);
      previous_.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", previous_.data(), size));
      had_ = true;
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", base.native().c_str());
#else
    if (const char* value = std::getenv("XDG_STATE_HOME")) {
      previous_ = value;
      had_ = true;
    }
    ::setenv("XDG_STATE_HOME", base.c_str(), 1);
#endif
    folder_ = base / "bomcut";
  }
  ~StateFolderHere() {
#ifdef _WIN32
    SetEnvironmentVariableW(L"LOCALAPPDATA", had_ ? previous_.c_str() : nullptr);
#else
    if (had_) {
      ::setenv("XDG_STATE_HOME", previous_.c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
#endif
  }
  StateFolderHere(const StateFolderHere&) = delete;
  StateFolderHere& operator=(const StateFolderHere&) = delete;
  const fs::path& folder() const { return folder_; }

  std::vector<fs::path> records() const {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
      if (entry.path().extension() == ".rewrite") found.push_back(entry.path());
    }
    return found;
  }

 private:
  fs::path::string_type previous_;
  bool had_ = false;
  fs::path folder_;
};

struct Cut {};

Bytes markedText(std::size_t size) {
  Bytes bytes = {0xEF, 0xBB, 0xBF};
  while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>('a' + bytes.size() % 26));
  return bytes;
}

engine::StripOptions recorded() {
  engine::StripOptions options;
  options.keepRecord = true;
  options.blockSize = 4096;
  return options;
}

engine::StripResult strip(const platform::PathString& path, bool cut = false) {
  engine::StripOptions options = recorded();
  if (cut) options.betweenSteps = [] { throw Cut{}; };
  return engine::stripFileBOM(platform::sharedFileSystem(), platform::FileLocation(path), options);
}

// A run keeps what it has seen of the state folder from one rewrite to the next, where the
// platform can watch the folder's names. Whatever becomes of a record after the run's first
// look, without a name in the folder changing (its holder killed, this run's own rewrite cut
// short in the record it reuses) or with one (a record that another run's kill left, one that a
// repair has finished), the run still leaves alone a file whose rewrite is recorded and not
// finished, and only that one.
TEST(RecordLook, AFileWhoseRecordCameAfterTheRunsFirstLookIsLeftAlone) {
  TempFolder folder;
  StateFolderHere state(folder.path() / "state");
  // Two marks, so that a half-stripped file begins with one too.
  Bytes original = markedText(3 * 4096 + 100);
  original.insert(original.begin(), {0xEF, 0xBB, 0xBF});
  const platform::PathString own = folder.write("own.txt", original);
  const platform::PathString theirs = folder.write("theirs.txt", original);
  const platform::PathString other = folder.write("other.txt", markedText(40));
  const auto refused = [&](const platform::PathString& file, const char* when) {
    const Bytes before = testing_support::readBytes(file);
    const engine::StripResult again = strip(file);
    EXPECT_EQ(again.outcome, engine::StripOutcome::Failed) << when;
    EXPECT_NE(again.error.message.find("interrupted rewrite"), std::string::npos)
        << when << ": " << again.error.message;
    EXPECT_TRUE(testing_support::readBytes(file) == before) << when << ": the file was written to";
  };
  const auto look = [&] {
    testing_support::writeBytes(other, markedText(40));
    ASSERT_EQ(strip(other).outcome, engine::StripOutcome::Stripped);
  };

  // The run looks, with a rewrite of another file; then its own rewrite of a file is cut in the
  // record that rewrite gave back: no name changes.
  look();
  EXPECT_THROW(strip(own, true), Cut);
  const std::vector<fs::path> first = state.records();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(testing_support::readBytes(own) != original);
  refused(own, "its own rewrite cut");

  // Another run's record, killed, made after the run's last look, which found the folder as it
  // had found it the time before (the record is this run's own, made elsewhere and moved in).
  EXPECT_THROW(strip(theirs, true), Cut);
  fs::path made;
  for (const fs::path& record : state.records()) {
    if (record != first.front()) made = record;
  }
  ASSERT_FALSE(made.empty());
  const Bytes record = testing_support::readBytes(made.native());
  fs::remove(made);
  look();
  look();
  const fs::path foreign = state.folder() / "00000000000000aa-0000000000000001.rewrite";
  testing_support::writeBytes(foreign.native(), record);
  refused(theirs, "another run's record made after the look");

  // Held by another run at the look, then let go as a kill lets go: no name changes then.
  fs::remove(foreign);
  testing_support::writeBytes(foreign.native(), record);
  {
    platform::SystemError error;
    std::unique_ptr<platform::File> held =
        platform::sharedFileSystem().OpenHeld(foreign.native(), false, error);
    ASSERT_TRUE(held) << error.message;
    look();
  }
  refused(theirs, "another run's record held at the look");

  // Let go by its repair, or by a person: the file is the run's to rewrite again; the other
  // still is not.
  fs::remove(foreign);
  const engine::StripResult freed = strip(theirs);
  EXPECT_EQ(freed.outcome, engine::StripOutcome::Stripped) << freed.error.message;
  refused(own, "its own rewrite cut, after the other's record went");
}

}  // namespace
