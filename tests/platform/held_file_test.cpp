#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#endif

#include "platform/file_system.h"
#include "test_files.h"

namespace {

using testing_support::TempFolder;

// A record is how one run tells another that a rewrite was cut short. A run that looks while
// another makes and removes its records, as two runs on one tree do, must find each one held or
// gone: never free, which it would take for a killed rewrite and "repair".
TEST(NativeFileSystem, AHeldFileIsNeverFreeBetweenItsMakingAndItsRemoval) {
  TempFolder folder;
  auto& fs = platform::sharedFileSystem();
  const platform::PathString path = folder.at("one.rewrite");
  constexpr int kRounds = 3000;
  // Past its rounds the holder goes on until the looker has met a record held: on a loaded
  // machine the two threads may not run at once for a long while. The time is a hang guard.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  std::atomic<bool> done{false};
  std::atomic<int> unmade{0};
  std::atomic<int> foundHeld{0};
  int rounds = 0;
  std::thread holder([&] {
    for (; rounds < kRounds || (foundHeld == 0 && std::chrono::steady_clock::now() < giveUp);
         ++rounds) {
      platform::SystemError error;
      std::unique_ptr<platform::File> held = fs.OpenHeld(path, true, error);
      if (!held) {
        ++unmade;
        continue;
      }
      EXPECT_TRUE(fs.RemoveHeld(std::move(held), path, error)) << error.message;
    }
    done = true;
  });
  int taken = 0;
  while (!done) {
    platform::SystemError error;
    std::unique_ptr<platform::File> other = fs.OpenHeld(path, false, error);
    if (other) ++taken;
    if (error.busy) ++foundHeld;
  }
  holder.join();
  EXPECT_EQ(taken, 0) << "of " << rounds << " records, taken while their holder still had them";
  EXPECT_EQ(unmade, 0);
  // The looker must have met the record at all, or the test proved nothing.
  EXPECT_GT(foundHeld, 0);
  EXPECT_FALSE(fs.FileExists(path));
}

#ifndef _WIN32
// A record is made under a first name and locked before it is given its own; a repair removes
// what a killed maker left under the first name, and to know that it was left it takes its
// lock. A repair that takes a live maker's file between its making and its lock must cost that
// maker nothing but a new try: before, it failed the rewrite with "File exists".
TEST(NativeFileSystem, ARepairThatTakesARecordBeingMadeCostsItsMakerATryAgain) {
  TempFolder folder;
  auto& fs = platform::sharedFileSystem();
  const platform::PathString path = folder.at("one.rewrite");
  const platform::PathString unnamed = path + ".new";
  constexpr int kRounds = 3000;
  // The looker meets the moment between the making and the lock now and then; past its rounds
  // the maker goes on until it has. The time is a hang guard.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  std::atomic<bool> done{false};
  std::atomic<int> takenWhileMade{0};
  int rounds = 0;
  std::string unmade;
  std::thread maker([&] {
    for (; rounds < kRounds || (takenWhileMade == 0 && std::chrono::steady_clock::now() < giveUp);
         ++rounds) {
      platform::SystemError error;
      std::unique_ptr<platform::File> held = fs.OpenHeld(path, true, error);
      if (!held) {
        unmade = error.message;
        break;
      }
      fs.RemoveHeld(std::move(held), path, error);
    }
    done = true;
  });
  while (!done) {
    platform::SystemError error;
    if (std::unique_ptr<platform::File> left = fs.OpenHeld(unnamed, false, error)) {
      ++takenWhileMade;
      fs.RemoveHeld(std::move(left), unnamed, error);
    }
  }
  maker.join();
  EXPECT_EQ(unmade, "") << "after " << rounds << " records";
  EXPECT_GT(takenWhileMade, 0) << "the looker never met a record being made";
}

// A record's repair writes to the file it names: a record that another user made, or could
// have written, must never be taken, or that user could rewrite this user's files through it.
TEST(NativeFileSystem, AHeldFileIsTakenOnlyWhenItAndItsFolderAreThisUsersAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand files to another user";
  constexpr uid_t kOther = 65534;
  const struct {
    const char* what;
    mode_t folderMode;
    bool folderOthers;
    mode_t fileMode;
    bool fileOthers;
    bool taken;
  } cases[] = {
      {"this user's alone", 0700, false, 0600, false, true},
      {"a folder others can write to", 0777, false, 0600, false, false},
      {"a folder of another user", 0700, true, 0600, false, false},
      {"a record others can write to", 0700, false, 0622, false, false},
      {"a record of another user", 0700, false, 0600, true, false},
  };
  auto& fs = platform::sharedFileSystem();
  for (const auto& c : cases) {
    TempFolder folder;
    const std::string records = folder.at("records");
    ASSERT_EQ(::mkdir(records.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(records.c_str(), c.folderMode), 0);
    const std::string path = records + "/one.rewrite";
    std::ofstream(path) << "x";
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
    if (c.fileOthers) {
      ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
    }
    if (c.folderOthers) {
      ASSERT_EQ(::chown(records.c_str(), kOther, kOther), 0);
    }
    platform::SystemError error;
    std::unique_ptr<platform::File> held = fs.OpenHeld(path, false, error);
    EXPECT_EQ(held != nullptr, c.taken) << c.what << ": " << error.message;
    // Nor is a new record made where another user could reach it.
    std::unique_ptr<platform::File> made = fs.OpenHeld(records + "/two.rewrite", true, error);
    EXPECT_EQ(made != nullptr, c.folderMode == 0700 && !c.folderOthers) << c.what;
  }
}
#endif


}  // namespace
