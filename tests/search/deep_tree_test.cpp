// A tree far deeper than a path may be long, walked to the bottom on a thread with a small
// stack: the walk keeps its own stack and opens every folder through the one above it.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "search/folder_search.h"
#include "test_files.h"

namespace {

class CountingHost : public search::SearchHost {
 public:
  void onFindFOlder(const platform::PathString&) override { ++folders; }
  void onFindFile(const platform::FileLocation& file) override { files.push_back(file.path); }
  long folders = 0;
  std::vector<platform::PathString> files;
};

struct Walk {
  platform::PathString root;
  search::SearchHost* host = nullptr;
  platform::PathString mask = "*.txt";
  bool found = false;
};

void* walk(void* argument) {
  auto& run = *static_cast<Walk*>(argument);
  run.found = static_cast<bool>(
      search::searchFiles(platform::sharedFileSystem(), run.root, run.mask, true, *run.host));
  return nullptr;
}

// Runs the walk on a thread whose stack is far too small for one frame per level.
void walkWithASmallStack(Walk& run) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, walk, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Makes `levels` folders named "d", each in the one before, below root, and in every folder
// whose depth is a multiple of fileEvery a file named after its depth.
void makeDeepTree(const std::string& root, int levels, int fileEvery) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0;; ++level) {
    if (level % fileEvery == 0) {
      const std::string name = "at" + std::to_string(level) + ".txt";
      const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    if (level == levels) break;
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(below, 0);
    fd = below;
  }
  ::close(fd);
}

// Too deep for a path: the folder's own removal would fail, so the system's tool does it.
void removeDeepTree(const std::string& root) {
  EXPECT_EQ(std::system(("rm -rf '" + root + "/d'").c_str()), 0);
}

TEST(DeepTree, TwentyThousandLevelsAreWalkedToTheBottomWithASmallStack) {
  constexpr int kLevels = 20000;
  testing_support::TempFolder folder;
  const std::string root = folder.path().string();
  makeDeepTree(root, kLevels, kLevels);

  CountingHost host;
  Walk run;
  run.root = root;
  run.host = &host;
  walkWithASmallStack(run);

  EXPECT_TRUE(run.found);
  EXPECT_EQ(host.folders, kLevels + 1);
  ASSERT_EQ(host.files.size(), 2u);
  EXPECT_EQ(host.files[0], root + "/at0.txt");
  const std::string bottom = "/at" + std::to_string(kLevels) + ".txt";
  EXPECT_EQ(host.files[1].size(), root.size() + 2 * kLevels + bottom.size());
  EXPECT_EQ(host.files[1].substr(host.files[1].size() - bottom.size() - 2), "/d" + bottom);
  removeDeepTree(root);
}

// The process's resident memory now, in KiB.
long residentKiB() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The most the process has ever had resident, in KiB.
long peakResidentKiB() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long openDescriptors() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  long count = 0;
  while (::readdir(fds) != nullptr) ++count;
  ::closedir(fds);
  return count - 3;  // ".", ".." and the listing's own
}

// Keeps no path, only how long each file's path was, and, in the deepest folder, how many
// descriptors the process holds.
class MeasuringHost : public search::SearchHost {
 public:
  explicit MeasuringHost(long deepest) : deepest_(deepest) {}
  void onFindFOlder(const platform::PathString&) override {
    if (++folders == deepest_) descriptorsAtTheBottom = openDescriptors();
  }
  void onFindFile(const platform::FileLocation& file) override {
    found.emplace_back(file.name(), file.path.size());
  }
  long folders = 0, descriptorsAtTheBottom = -1;
  std::vector<std::pair<platform::PathString, std::size_t>> found;

 private:
  long deepest_;
};

// A level that kept the whole path down to it would make the walk's memory grow with the
// square of the depth (gigabytes here), and a descriptor held by every level would run out of
// descriptors: each level keeps its own name, and only so many folders stay open.
TEST(DeepTree, ThirtyThousandLevelsAreWalkedInLittleMemoryAndFewDescriptors) {
  constexpr int kLevels = 30000;
  constexpr int kFileEvery = 1000;  // few files, so that their own full paths weigh little
  testing_support::TempFolder folder;
  const std::string root = folder.path().string();
  makeDeepTree(root, kLevels, kFileEvery);

  const long before = residentKiB();
  ASSERT_GT(before, 0);
  MeasuringHost host(kLevels + 1);
  Walk run;
  run.root = root;
  run.host = &host;
  run.mask = "*";  // each folder's own subfolder is listed as an entry too
  walkWithASmallStack(run);
  const long grown = peakResidentKiB() - before;

  EXPECT_TRUE(run.found);
  EXPECT_EQ(host.folders, kLevels + 1);
  ASSERT_EQ(host.found.size(), std::size_t(kLevels / kFileEvery + 1));
  for (std::size_t i = 0; i < host.found.size(); ++i) {
    const std::string name = "at" + std::to_string(i * kFileEvery) + ".txt";
    EXPECT_EQ(host.found[i].first, name);
    EXPECT_EQ(host.found[i].second, root.size() + 2 * i * kFileEvery + 1 + name.size());
  }
  // Generous: a few hundred bytes a level, under the sanitizers too.
  EXPECT_LT(grown, 150 * 1024) << "KiB more at the peak than before the walk";
  EXPECT_GT(host.descriptorsAtTheBottom, 0);
  EXPECT_LT(host.descriptorsAtTheBottom, 4096 + 64);
  removeDeepTree(root);
}

}  // namespace
