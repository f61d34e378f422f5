#pragma once

#include <windows.h>

#include <string>

namespace platform {

std::string utf8FromWide(const std::wstring& text);
std::wstring wideFromUtf8(const std::string& text);

// The system's own message for an error code, in UTF-8, without the trailing line break.
std::string systemMessage(DWORD code);

}  // namespace platform
