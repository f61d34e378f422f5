// The peak memory and the time of `bomcut-cli -c` on trees one folder wide and many deep, with
// a text file every thousand levels and a marked one at the bottom: what a run costs on a tree
// that anyone who can write into it can make.
//   deep_tree_benchmark BOMCUT_CLI [FOLDER] [LEVELS...]   (default 10000 20000 100000, in /tmp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

void writeAt(int folder, const std::string& name, const std::string& content) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, content.data(), content.size()) != ssize_t(content.size())) {
    throw std::runtime_error("cannot write " + name);
  }
  ::close(fd);
}

// Too deep for a path: every folder is made through the one above it.
void makeDeepTree(const fs::path& root, long levels) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (long level = 0; fd >= 0 && level < levels; ++level) {
    if (level % 1000 == 0) writeAt(fd, "at" + std::to_string(level) + ".txt", "plain\n");
    if (::mkdirat(fd, "d", 0755) != 0) throw std::runtime_error("mkdirat failed");
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = below;
  }
  if (fd < 0) throw std::runtime_error("cannot open a level");
  writeAt(fd, "bottom.txt", "\xEF\xBB\xBFmarked\n");
  ::close(fd);
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
  std::string output;
};

// One run of the program as a child of its own, so that its peak is its own; what it lists is
// kept, its summary is not.
Run check(const std::string& program, const fs::path& root) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), "-c", root.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  Run run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, got);
  ::close(out[0]);
  struct rusage usage {};
  int status = 0;
  ::wait4(child, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: deep_tree_benchmark BOMCUT_CLI [FOLDER] [LEVELS...]\n");
    return 64;
  }
  const std::string program = argv[1];
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::vector<long> depths;
  for (int i = 3; i < argc; ++i) depths.push_back(std::stol(argv[i]));
  if (depths.empty()) depths = {10000, 20000, 100000};

  bool right = true;
  long firstPeak = 0, firstDepth = 0;
  std::printf("%10s %12s %10s %10s  %s\n", "levels", "peak RSS", "per level", "time", "result");
  for (const long levels : depths) {
    const fs::path root = bench::freshFolderIn(parent);
    makeDeepTree(root, levels);
    const Run run = check(program, root);
    // Exit 1 with exactly the one marked file, wherever the path of it ends.
    const bool found = run.status == 1 && run.output.find("/bottom.txt\n") != std::string::npos &&
                       run.output.find('\n') == run.output.size() - 1;
    right = right && found;
    std::printf("%10ld %9.1f MiB %8.0f B %8.2f s  %s\n", levels, run.peakKiB / 1024.0,
                run.peakKiB * 1024.0 / levels, run.seconds,
                found ? "the marked file, and only it" : "WRONG");
    if (firstPeak == 0) {
      firstPeak = run.peakKiB;
      firstDepth = levels;
    } else {
      std::printf("%10s peak / peak at %ld levels = %.2fx for %.1fx the depth\n", "", firstDepth,
                  double(run.peakKiB) / firstPeak, double(levels) / firstDepth);
    }
    std::fflush(stdout);
    bench::shell("rm -rf '" + root.string() + "'");
  }
  return right ? 0 : 1;
}
