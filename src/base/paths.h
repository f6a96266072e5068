// Lexical cleaning of paths: no file system access, only the text.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"  // equalFoldUnicode, used to compare Windows folders

namespace base {

// The shortest slash path equal to text: repeated slashes folded, "." dropped, "name/.." removed,
// ".." at the start of a rooted path dropped, no trailing slash; an empty result is ".".
std::string cleanSlashPath(std::string_view text);

// The same rules for a Windows path: "\" and "/" both separate and the result uses "\"; a volume
// ("C:") or UNC prefix ("\\server\share") is kept as it is apart from its slashes.
std::string cleanWindowsPath(std::string_view text);

}  // namespace base
