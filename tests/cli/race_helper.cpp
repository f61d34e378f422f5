// Another program at work on a tree while bomcut-cli walks it:
//   race_helper exchange A B   swaps the two names for as long as it runs
// It runs until it is sent SIGTERM, and prints how many swaps it made.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "exchange") != 0) {
    std::fprintf(stderr, "usage: race_helper exchange A B\n");
    return 64;
  }
  signal(SIGTERM, stop);
  long swaps = 0;
  while (!stopping) {
    if (syscall(SYS_renameat2, AT_FDCWD, argv[2], AT_FDCWD, argv[3], RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
    ++swaps;
  }
  std::printf("%ld\n", swaps);
  return 0;
}
