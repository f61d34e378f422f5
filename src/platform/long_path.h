#pragma once

#include <string>

namespace platform {

// Windows refuses ordinary paths of MAX_PATH (260) characters and more, and folders of 248
// and more, unless they are written in the "\\?\" form, which in turn turns off every
// normalisation. This gives the form to hand to the file API for a full, normalised path:
// the path itself while it is short, the "\\?\" form (with '/' made '\') once it is long.
std::wstring win32ApiPath(const std::wstring& fullPath);

// The ordinary form of a path that may be written in the "\\?\" form.
std::wstring ordinaryPath(const std::wstring& path);

}  // namespace platform
