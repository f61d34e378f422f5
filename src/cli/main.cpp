#include <vector>

#include "cli/runner.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  std::vector<platform::PathString> arguments(argv + 1, argv + argc);
  return cli::run(arguments);
}
