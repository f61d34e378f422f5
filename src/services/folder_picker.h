#pragma once

#include <windows.h>

#include <string>

namespace services {

// Shows the folder selection dialog, modal to owner. True with the chosen folder's full path
// in `path`; false, with `path` empty, when the user cancels or the item has no file-system
// path.
bool browseForFolder(std::wstring& path, HWND owner);

// The first 254 characters of text followed by one NUL.
std::wstring toCBuffer(const std::wstring& text);
// The characters before the first NUL.
std::wstring trimAtNul(const std::wstring& text);
std::wstring nulString(std::int16_t count);

}  // namespace services
