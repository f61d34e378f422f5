/*
 * Gives the benchmarks their timer, median, shell runner and large test files, and compares
 * results byte for byte. A failed shell command or a folder that cannot be made ends the process
 * with status 1, so callers have no error to check. Contents pass through blocks of 1 MiB, so
 * memory use does not grow with the file.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

namespace bench {

double timeIt(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> figures) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  const std::size_t middle = figures.size() / 2;
  // Sorted figures 1, 2, 3, 4 give middle = 2, and so (2 + 3) / 2 = 2.5.
  return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
}

bool commandExists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

void writeMarkedFile(const std::filesystem::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  // A fixed, non-zero seed gives the same bytes on each run; this xorshift would stay at zero if
  // it started there.
  std::uint64_t state = 88172645463325252ull;
  for (char& c : block) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const unsigned pick = state % 64;
    c = pick == 0 ? '\n' : static_cast<char>('a' + pick % 26);
  }
  block[0] = '\xEF';
  block[1] = '\xBB';
  block[2] = '\xBF';
  for (std::uint64_t written = 0; written < size; written += block.size()) {
    out.write(block.data(),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
    // The same block is written repeatedly, so the mark must go after the first write or it would
    // recur every 1 MiB.
    block[0] = block[1] = block[2] = 'x';
  }
}

bool sameAfter(const std::filesystem::path& a, std::uint64_t skip, const std::filesystem::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  first.seekg(static_cast<std::streamoff>(skip));
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount()) return false;
    if (!std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) return false;
    // A short read still compares its bytes; the round after it reads nothing from either file and
    // ends here.
    if (first.gcount() == 0) return true;
  }
}

std::filesystem::path freshFolderIn(const std::filesystem::path& parent) {
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / "bomcut-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in pattern itself, which is why pattern is
  // returned.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::exit(1);
  }
  return pattern;
}

}  // namespace bench
