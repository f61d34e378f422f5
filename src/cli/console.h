#pragma once

#include <cstddef>
#include <string>

#include "platform/path.h"

namespace cli {

// Called before anything else: each of standard input, output and error that is closed is
// opened on the null device, so that no file the run opens can take its number and receive
// what is written; and a write into a pipe that nobody reads any more fails (EPIPE) instead of
// ending the process in the middle of a file. False when a closed one could not be opened:
// the run must then open no file.
bool prepareStandardStreams();
// Whether standard input, or output, was closed when prepareStandardStreams was called (a
// Windows program started without it); what is read from it since is the null device's nothing.
bool standardInputWasClosed();
bool standardOutputWasClosed();

// Standard output and error as the command line sees them: UTF-8 into pipes and files,
// and on a Windows console its own wide text, so any file name shows whatever the code page.
std::string utf8(const platform::PathString& path);
platform::PathString fromUtf8(const std::string& text);
// Both erase the progress line first, so that it never shares a line with what they write.
// Each text is written out at once. The first write that fails asks the run to stop, as a
// signal does, and nothing more is written to that stream.
void writeOut(const std::string& utf8Text);
void writeErr(const std::string& utf8Text);
// Why standard output or error could not be written, the first time one could not; empty
// while every write has succeeded.
std::string writeErrorReason();
bool stderrIsTerminal();
#ifndef _WIN32
// Writes all of the bytes to the descriptor at once, unbuffered, so that a reader sees each
// line as it is done and a reader that has gone stops the run at the next line; false, with the
// system's reason, when a write fails.
bool writeAllTo(int fd, const void* bytes, std::size_t size, std::string& reason);
#endif

enum class Stream { Out, Err };
// A name as it is to be written to the stream: on a terminal (a console), a name that holds a
// control character or bytes that are not UTF-8 is shown quoted as escapedForTerminal does,
// so that no name can move the cursor, set a title or colours; anywhere else, its own bytes.
std::string shownName(const std::string& utf8Name, Stream stream);
// The name unchanged when every character in it is printable UTF-8; otherwise in the shell's
// $'...' quoting: \a \b \t \n \v \f \r \\ \' by name, every other control character and every
// byte that is not part of valid UTF-8 as a three-digit octal escape (ESC is \033).
std::string escapedForTerminal(const std::string& utf8Name);

// The one progress line on a terminal's standard error, drawn over itself; callers keep it
// shorter than a terminal line. Nothing is drawn where standard error is not a terminal.
void showProgress(const std::string& utf8Line);
// Takes the progress line away and gives the console back as it was found.
void endProgress();

}  // namespace cli
