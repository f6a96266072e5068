// What the folder server reads from a request before touching the disk: the file a request
// target names and the start of a range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace publish {

// The file a request target names inside dir; none for a path that could leave it or that
// Windows would read as something else (a drive, a device, an alternate stream).
std::optional<std::string> FileForTarget(const std::string& dir, const std::string& target);

// N of "bytes=N-"; none for any other form, which is then answered whole.
std::optional<std::uint64_t> RangeStart(std::string_view range);

}  // namespace publish
