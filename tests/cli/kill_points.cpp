// Kills bomcut-cli with SIGKILL part way through rewrites of one file, at points chosen by the
// bytes it has written (/proc/PID/io), runs a repair after each kill, and checks that the file
// is then byte for byte the original or the result.
//   kill_points BOMCUT_CLI FOLDER SIZE_MIB POINTS OPERATION SEED
// With BOMCUT_TEST_BLOCK_SIZE, which bomcut-cli then moves its blocks by, a "MiB" is one such
// block, as a MiB is one block of a rewrite without it: the same steps on far fewer bytes.
// OPERATION: strip, add, durable-strip, durable-add, or add-not-text (an add of a file with a
// byte near its end that text cannot hold, which moves forward and then back).
// Exit 0 when every file came out whole and at least one kill met a rewrite under way.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The bytes the process has handed to write calls so far; -1 once it is gone.
long long writtenBy(int ioFile) {
  char text[512];
  const ssize_t got = ::pread(ioFile, text, sizeof text - 1, 0);
  if (got <= 0) return -1;
  text[got] = 0;
  const char* wchar = std::strstr(text, "wchar:");
  return wchar == nullptr ? -1 : std::atoll(wchar + 6);
}

pid_t start(const std::vector<std::string>& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (std::getenv("KILL_POINTS_DEBUG") == nullptr) ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int finish(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: kill_points BOMCUT_CLI FOLDER SIZE_MIB POINTS "
                 "strip|add|durable-strip|durable-add|add-not-text SEED\n");
    return 64;
  }
  const std::string cli = argv[1];
  const std::string folder = argv[2];
  const char* block = std::getenv("BOMCUT_TEST_BLOCK_SIZE");
  const std::size_t unit = block != nullptr ? std::strtoull(block, nullptr, 10) : 1u << 20;
  const std::size_t size = std::strtoull(argv[3], nullptr, 10) * unit;
  const int points = std::atoi(argv[4]);
  const std::string operation = argv[5];
  const bool durable = operation.rfind("durable-", 0) == 0;
  const bool notText = operation == "add-not-text";
  const bool add = operation == "add" || operation == "durable-add" || notText;
  std::mt19937_64 random(std::strtoull(argv[6], nullptr, 10));

  // Text, so that the add takes it; lines of varied length, so that no block looks like the
  // next one moved by three bytes.
  Bytes text;
  text.reserve(size + 3);
  for (std::uint64_t line = 0; text.size() < size; ++line) {
    const std::string part = "line " + std::to_string(line * 7919 % 100003) + " " +
                             std::string(line % 37, static_cast<char>('a' + line % 26)) + "\n";
    text.insert(text.end(), part.begin(), part.end());
  }
  text.resize(size);
  if (notText) text[size - 100] = 0xFF;
  Bytes marked(text.size() + 3);
  marked[0] = 0xEF;
  marked[1] = 0xBB;
  marked[2] = 0xBF;
  std::copy(text.begin(), text.end(), marked.begin() + 3);
  const Bytes& original = add ? text : marked;
  const Bytes& result = notText ? text : add ? marked : text;
  const std::string file = folder + "/work.txt";

  // Under --durable every block is written twice, to its record and in place; otherwise the
  // record holds a few samples of each block. A file that is not text moves there and back.
  const long long total = (notText || durable ? 2 : 1) * static_cast<long long>(size) +
                          static_cast<long long>(unit / 16);
  std::vector<std::string> command = {cli, "-q"};
  if (add) command.push_back("--add");
  if (durable) command.push_back("--durable");
  command.push_back(file);
  // What a whole run writes, read as it ends: a sanitizer's runtime writes at the start, before
  // the rewrite, and the points lie among the last bytes written, where the rewrite is.
  long long whole = 0;
  {
    writeFile(file, original);
    const pid_t pid = start(command);
    const int ioFile = ::open(("/proc/" + std::to_string(pid) + "/io").c_str(), O_RDONLY);
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
    whole = writtenBy(ioFile);
    if (ioFile >= 0) ::close(ioFile);
    finish(pid);
  }
  // A run ends by emptying its record for the next rewrite (its two slots, 16 KiB and a sector).
  const long long last = std::max(0LL, whole - 16896);
  const long long first = std::max(0LL, last - total);
  int underWay = 0, notReached = 0, broken = 0;
  // Past its points the sweep goes on over them again until a kill has met a rewrite under
  // way: on a loaded machine the watch on the bytes written can miss every short rewrite of a
  // round. The bound is a guard against a rewrite that is never met, not a time.
  int tried = 0;
  for (; tried < points || (underWay == 0 && tried < 20 * points); ++tried) {
    const int point = tried % points;
    writeFile(file, original);
    std::uniform_int_distribution<long long> within(first + (last - first) * point / points,
                                                    first + (last - first) * (point + 1) / points);
    const long long target = within(random);
    const pid_t pid = start(command);
    const int ioFile = ::open(("/proc/" + std::to_string(pid) + "/io").c_str(), O_RDONLY);
    bool killed = false;
    for (;;) {
      // A process that has ended keeps its figures until it is waited for.
      siginfo_t ended{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid == pid) {
        break;
      }
      const long long written = writtenBy(ioFile);
      if (written < 0) break;
      if (written >= target) {
        ::kill(pid, SIGKILL);
        killed = true;
        break;
      }
    }
    const int status = finish(pid);
    if (ioFile >= 0) ::close(ioFile);
    killed = killed && WIFSIGNALED(status);
    if (!killed) {
      ++notReached;
      continue;
    }
    const Bytes left = readFile(file);
    if (left != original && left != result) ++underWay;
    finish(start({cli, "-q", "--repair", file}));
    const Bytes repaired = readFile(file);
    if (repaired != original && repaired != result) {
      ++broken;
      // What the kill left, for a look at how the repair went wrong.
      writeFile(file + ".killed-" + std::to_string(tried), left);
      std::fprintf(stderr,
                   "FAIL: %s of %zu bytes killed at %lld bytes written: the file is "
                   "neither the original nor the result after the repair\n",
                   operation.c_str(), size, target);
    }
  }
  std::printf(
      "%s %zu bytes: %d points, %d killed under way, %d ran out before the point, %d broken\n",
      operation.c_str(), size, tried, underWay, notReached, broken);
  if (broken > 0) return 1;
  if (underWay == 0) {
    std::fprintf(stderr, "FAIL: no kill met a rewrite under way\n");
    return 1;
  }
  return 0;
}
