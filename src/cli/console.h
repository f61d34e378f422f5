#pragma once

#include <string>

#include "platform/path.h"

namespace cli {

// Standard output and error as the command line sees them: UTF-8 into pipes and files,
// and on a Windows console its own wide text, so any file name shows whatever the code page.
std::string utf8(const platform::PathString& path);
platform::PathString fromUtf8(const std::string& text);
// Both erase the progress line first, so that it never shares a line with what they write.
void writeOut(const std::string& utf8Text);
void writeErr(const std::string& utf8Text);
bool stderrIsTerminal();

// The one progress line on a terminal's standard error, drawn over itself; callers keep it
// shorter than a terminal line. Nothing is drawn where standard error is not a terminal.
void showProgress(const std::string& utf8Line);
// Takes the progress line away and gives the console back as it was found.
void endProgress();

// Reads one name from standard input (UTF-8, a line without its line break, or with
// nulSeparated up to the next NUL); false at the end.
bool readStdinName(std::string& name, bool nulSeparated);

}  // namespace cli
