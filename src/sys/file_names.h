// File names as Windows compares them: without regard to letter case, beyond ASCII too ("É" and
// "é" name one file there), by the system's own case table.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// The UTF-8 name with every letter of the Basic Multilingual Plane in upper case, so that two
// names Windows takes for one give the same text. Letters outside that plane, and bytes that are
// not UTF-8, stay as they are, as Windows leaves them.
std::string upcaseFileName(std::string_view name);

}  // namespace sys
