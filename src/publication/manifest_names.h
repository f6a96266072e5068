// The rules for the names in a manifest that come from Windows and from the download itself: a
// name Windows cannot create, and two entries that would land on one file or folder there (letter
// case ignored as Windows ignores it) or on the part file another entry downloads into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publication/manifest_records.h"

namespace launcher {

// A download lands in the target's name with this added, and takes the real name only once checked.
inline constexpr std::string_view kPartSuffix = ".part";

// A segment Windows cannot hold or would open as a device (CON, COM1, COM¹, CONIN$, ... whatever
// extension follows).
bool windowsUnsafePath(std::string_view path);

// An entry whose file or folder Windows would take for an earlier entry's file (or whose file for
// an earlier entry's folder), else an entry that stands where another entry's part file goes;
// null when there is none. Entries equal byte for byte are the duplicate rule's business.
const std::string* findNameClash(const std::vector<ManifestFile>& files);

}  // namespace launcher
