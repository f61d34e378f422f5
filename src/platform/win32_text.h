#pragma once

#include <windows.h>

#include <string>

namespace platform {

std::string utf8FromWide(const std::wstring& text);
std::wstring wideFromUtf8(const std::string& text);

// The language of the system's messages. The window speaks the user's language, so it keeps
// theirs; a program whose own texts are English asks for English, so that one line never
// mixes two languages. Set once at start, before any other thread runs.
enum class SystemMessageLanguage { user, english };
void setSystemMessageLanguage(SystemMessageLanguage language);

// The system's own message for an error code, in UTF-8, without the trailing line break or
// full stop. In English, a system without English messages gets the wording of an English
// system for the failures files meet, and "error N" for any other code.
std::string systemMessage(DWORD code);

}  // namespace platform
