#pragma once

#include <string>
#include <vector>

namespace window {

// The arguments after the program's name, read by the system's own rules, except for one
// thing no path can hold: a double quote. Typed the way cmd invites, "X:\with blanks\" ends a
// quoted folder with its backslash, but the system reads \" as a quote within the argument and
// runs everything after it into the same argument ("C:\" comes out as C:"). Such a quote is
// taken as the end of the quoted text it stands in, after a backslash of the path.
std::vector<std::wstring> commandLineArguments(const std::wstring& commandLine);

}  // namespace window
