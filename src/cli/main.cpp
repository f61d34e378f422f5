#include <vector>

#include "cli/runner.h"
#ifdef _WIN32
#include "platform/win32_text.h"
#endif

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Every other line bomcut-cli writes is English: the system's reasons in them are too.
  platform::setSystemMessageLanguage(platform::SystemMessageLanguage::english);
#else
int main(int argc, char** argv) {
#endif
  std::vector<platform::PathString> arguments(argv + 1, argv + argc);
  return cli::run(arguments);
}
