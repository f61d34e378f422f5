#pragma once

#include <string>

namespace services {

// The About box's text: thirteen lines, each followed by CR LF.
std::wstring aboutText();

}  // namespace services
