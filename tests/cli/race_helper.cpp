// Another program at work on a tree while bomcut-cli walks it:
//   race_helper exchange A B [READY]
//                              swaps the two names until it is sent SIGTERM, and prints how
//                              many swaps it made; makes the file READY once the first swap
//                              is done, so that a run can be started inside the swaps
//   race_helper stop-when-leased PID FILE
//                              stops PID (SIGSTOP) while it holds a write lease on FILE, which
//                              it takes to rewrite it: exits 0 once PID is stopped with the
//                              lease still its own, 1 (PID left running) if PID ended, or let
//                              its lease go, before that could be seen
//   race_helper stop-when-changed PID SIGNAL FILE...
//                              sends SIGNAL to PID the moment one of the files no longer
//                              begins as it did or has another size (a rewrite has begun);
//                              exits 1, sending nothing, if PID ends before a change is seen
// Every wait ends with the process it watches, never after a time: a slow or loaded machine
// makes the waits longer, never their answer different.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

// The state letter of /proc/PID/stat: 'R', 'S', 'T' (stopped), 'Z' (ended, not yet waited
// for), ...; 0 when there is no such process.
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The name in parentheses may hold spaces and parentheses of its own.
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos || end + 2 >= line.size()) return 0;
  return line[end + 2];
}

bool running(pid_t pid) {
  const char state = stateOf(pid);
  return state != 0 && state != 'Z' && state != 'X';
}

// Read in /proc/locks, as the system shows every lease: an open of the file to see it would
// itself keep the lease from being granted.
bool holdsWriteLease(pid_t pid, const struct stat& file) {
  std::ifstream locks("/proc/locks");
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:", major(file.st_dev), minor(file.st_dev));
  const std::string where = device + std::to_string(file.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, state, access, holder, at;
    fields >> number >> kind;
    // A lock that waits on another is shown under it, behind "->".
    if (kind == "->") fields >> kind;
    fields >> state >> access >> holder >> at;
    if (kind == "LEASE" && state == "ACTIVE" && access == "WRITE" &&
        holder == std::to_string(pid) && at == where) {
      return true;
    }
  }
  return false;
}

}  // namespace

int stopWhenLeased(pid_t pid, const char* path) {
  struct stat file {};
  if (::stat(path, &file) != 0) {
    std::perror(path);
    return 2;
  }
  for (long attempt = 0; !holdsWriteLease(pid, file); ++attempt) {
    if (!running(pid)) return 1;
    if (attempt > 1000) ::usleep(10);
  }
  if (::kill(pid, SIGSTOP) != 0) return 1;
  while (running(pid) && stateOf(pid) != 'T') ::usleep(100);
  // Stopped with the lease: anything that comes to the file now comes during the rewrite.
  if (stateOf(pid) == 'T' && holdsWriteLease(pid, file)) return 0;
  ::kill(pid, SIGCONT);
  return 1;
}

// Looked at through descriptors held open, with no process started for each look: the signal
// follows the change within microseconds, where a rewrite takes tens of milliseconds at least.
struct Watched {
  int fd;
  unsigned char front[3];
  off_t size;
};

bool anyUnchanged(const std::vector<Watched>& watched) {
  for (const Watched& file : watched) {
    unsigned char front[3];
    struct stat info {};
    if (::pread(file.fd, front, 3, 0) == 3 && std::memcmp(front, file.front, 3) == 0 &&
        ::fstat(file.fd, &info) == 0 && info.st_size == file.size) {
      return true;
    }
  }
  return false;
}

int stopWhenChanged(pid_t pid, int signal, char** files, int count) {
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
  for (long attempt = 0;; ++attempt) {
    for (const Watched& file : watched) {
      unsigned char front[3];
      struct stat info {};
      if (::pread(file.fd, front, 3, 0) != 3 || std::memcmp(front, file.front, 3) != 0 ||
          ::fstat(file.fd, &info) != 0 || info.st_size != file.size) {
        // A run that has ended would take no signal, and one that has begun its last file
        // leaves nothing after the stop (a watcher kept waiting on a loaded machine sees the
        // change late): the round then tests nothing, and no signal is sent.
        if (!running(pid) || !anyUnchanged(watched)) return 1;
        return ::kill(pid, signal) == 0 ? 0 : 3;
      }
    }
    // Looked at after the files, so that a run that changed them and ended is told apart.
    if (!running(pid)) return 1;
    if (attempt > 1000) ::usleep(10);
  }
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "stop-when-leased") == 0) {
    return stopWhenLeased(std::atoi(argv[2]), argv[3]);
  }
  if (argc >= 5 && std::strcmp(argv[1], "stop-when-changed") == 0) {
    return stopWhenChanged(std::atoi(argv[2]), std::atoi(argv[3]), argv + 4, argc - 4);
  }
  if ((argc != 4 && argc != 5) || std::strcmp(argv[1], "exchange") != 0) {
    std::fprintf(stderr,
                 "usage: race_helper exchange A B [READY] | stop-when-leased PID FILE | "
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
    if (++swaps == 1 && argc == 5) {
      const int ready = ::open(argv[4], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (ready < 0) {
        std::perror(argv[4]);
        return 1;
      }
      ::close(ready);
    }
  }
  std::printf("%ld\n", swaps);
  return 0;
}
