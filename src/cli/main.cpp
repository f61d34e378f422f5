#include <vector>

#include "cli/messages.h"
#include "cli/runner.h"
#ifdef _WIN32
#include "platform/win32_text.h"
#endif

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  cli::setLanguage(cli::userLanguage());
  // The system's reasons in bomcut-cli's lines are in the language of the rest of each line:
  // the user's when bomcut-cli speaks it, English otherwise.
  platform::setSystemMessageLanguage(cli::currentLanguage() == cli::Language::english
                                         ? platform::SystemMessageLanguage::english
                                         : platform::SystemMessageLanguage::user);
#else
int main(int argc, char** argv) {
  cli::setLanguage(cli::userLanguage());
#endif
  std::vector<platform::PathString> arguments(argv + 1, argv + argc);
  return cli::run(arguments);
}
