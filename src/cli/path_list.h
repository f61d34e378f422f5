#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path.h"

namespace cli {

// What a --files-from list gave: every name in it, or why it cannot be used. A list is taken
// whole or not at all, since a list cut short or misread could name files the user never meant.
struct PathList {
  std::vector<platform::PathString> names;
  std::string failure;  // empty when the list was read whole; names then holds its names
};

// Reads the list in the file source, or on standard input when source is "-": one name a line
// (a CR before the line break dropped), or with nulSeparated as "find -print0" writes them;
// empty names are passed over. The text may begin with the UTF-8 mark, which is skipped, or be
// UTF-16 (little or big end first) with its mark.
PathList readPathList(const platform::PathString& source, bool nulSeparated);

// Fills buffer with up to size bytes of a list and gives how many, 0 at its end; nothing when
// the read fails, with the system's reason in reason.
using ListReader =
    std::function<std::optional<std::size_t>(char* buffer, std::size_t size, std::string& reason)>;
// The same from any source of bytes.
PathList readPathList(const ListReader& read, bool nulSeparated);
// The names in a whole list's bytes.
PathList parsePathList(std::string_view bytes, bool nulSeparated);

// Why a name from a list can name no file; empty when it can. On Windows a list's names are
// taken literally, so a name with a wildcard in it names none.
std::string listedNameFault(const platform::PathString& name);
// True when the path's last component is a symbolic link (on Windows, any reparse point): a
// walk passes those over unless links are followed, and so does a list.
bool namesLink(const platform::PathString& path);

}  // namespace cli
