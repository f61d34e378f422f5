// Another program at work on a tree while bomcut-cli walks it:
//   race_helper exchange A B   swaps the two names until it is sent SIGTERM, and prints how
//                              many swaps it made
//   race_helper rewriting FILE waits (up to 10 s) until another program rewrites the file,
//                              which its lease shows: a reader's open is refused as busy
//   race_helper stop-when-changed PID SIGNAL FILE...
//                              sends SIGNAL to PID the moment one of the files no longer
//                              begins as it did or has another size (a rewrite has begun);
//                              exits 1, sending nothing, if none changes within about 20 s
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Looked at through descriptors held open, with no process started for each look: the signal
// follows the change within microseconds, where a rewrite takes tens of milliseconds at least.
int stopWhenChanged(pid_t pid, int signal, char** files, int count) {
  struct Watched {
    int fd;
    unsigned char front[3];
    off_t size;
  };
  std::vector<Watched> watched;
  for (int i = 0; i < count; ++i) {
    Watched file{::open(files[i], O_RDONLY), {}, 0};
    struct stat info {};
    if (file.fd < 0 || ::pread(file.fd, file.front, 3, 0) != 3 || ::fstat(file.fd, &info) != 0) {
      std::perror(files[i]);
      return 2;
    }
    file.size = info.st_size;
    watched.push_back(file);
  }
  for (long attempt = 0; attempt < 300000; ++attempt) {
    for (const Watched& file : watched) {
      unsigned char front[3];
      struct stat info {};
      if (::pread(file.fd, front, 3, 0) != 3 || std::memcmp(front, file.front, 3) != 0 ||
          ::fstat(file.fd, &info) != 0 || info.st_size != file.size) {
        return ::kill(pid, signal) == 0 ? 0 : 3;
      }
    }
    if (attempt > 1000) ::usleep(10);
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "rewriting") == 0) return waitForRewrite(argv[2]);
  if (argc >= 5 && std::strcmp(argv[1], "stop-when-changed") == 0) {
    return stopWhenChanged(std::atoi(argv[2]), std::atoi(argv[3]), argv + 4, argc - 4);
  }
  if (argc != 4 || std::strcmp(argv[1], "exchange") != 0) {
    std::fprintf(stderr,
                 "usage: race_helper exchange A B | rewriting FILE | "
                 "stop-when-changed PID SIGNAL FILE...\n");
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
