#pragma once

#include <string>

#include "platform/path.h"

namespace cli {

// Standard output and error as the command line sees them: UTF-8 into pipes and files,
// and on a Windows console its own wide text, so any file name shows whatever the code page.
std::string utf8(const platform::PathString& path);
platform::PathString fromUtf8(const std::string& text);
void writeOut(const std::string& utf8Text);
void writeErr(const std::string& utf8Text);
bool stderrIsTerminal();
// Reads one line of standard input (UTF-8, without its line break); false at the end.
bool readStdinLine(std::string& line);

}  // namespace cli
