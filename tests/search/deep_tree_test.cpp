// A tree far deeper than a path may be long, walked to the bottom on a thread with a small
// stack: the walk keeps its own stack and opens every folder through the one above it.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  CountingHost host;
  bool found = false;
};

void* walk(void* argument) {
  auto& run = *static_cast<Walk*>(argument);
  run.found = search::searchFiles(platform::sharedFileSystem(), run.root, "*.txt", true, run.host);
  return nullptr;
}

TEST(DeepTree, TwentyThousandLevelsAreWalkedToTheBottomWithASmallStack) {
  constexpr int kLevels = 20000;
  testing_support::TempFolder folder;
  const std::string root = folder.path().string();
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(below, 0);
    fd = below;
  }
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);

  Walk run;
  run.root = root;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, walk, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);

  EXPECT_TRUE(run.found);
  EXPECT_EQ(run.host.folders, kLevels + 1);
  ASSERT_EQ(run.host.files.size(), 1u);
  EXPECT_EQ(run.host.files[0].size(),
            root.size() + 2 * kLevels + std::string("/bottom.txt").size());
  // Too deep for a path: the folder's own removal would fail, so the system's tool does it.
  EXPECT_EQ(std::system(("rm -rf '" + root + "/d'").c_str()), 0);
}

}  // namespace
