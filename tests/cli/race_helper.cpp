// Another program at work on a tree while bomcut-cli walks it:
//   race_helper exchange A B   swaps the two names until it is sent SIGTERM, and prints how
//                              many swaps it made
//   race_helper rewriting FILE waits (up to 10 s) until another program rewrites the file,
//                              which its lease shows: a reader's open is refused as busy
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

}  // namespace

int waitForRewrite(const char* path) {
  for (int attempt = 0; attempt < 1000000; ++attempt) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0 && errno == EWOULDBLOCK) return 0;
    if (fd >= 0) close(fd);
    if (attempt > 1000) usleep(10);
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "rewriting") == 0) return waitForRewrite(argv[2]);
  if (argc != 4 || std::strcmp(argv[1], "exchange") != 0) {
    std::fprintf(stderr, "usage: race_helper exchange A B | rewriting FILE\n");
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
