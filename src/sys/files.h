// Files that must never be seen half written or go missing: the state files the launcher rewrites,
// the files the owner's tool publishes, and a finished download taking its real name. A kill or a
// full disk in the middle of a write leaves the previous file whole.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/errors.h"

namespace sys {

// Writes `data` to a fresh temporary file beside `path` (permissions set while it is still
// empty), flushes it to disk and renames it over `path` in one step, so a reader finds the old
// file or the new one, never a part. On any failure the temporary file is removed and `path` is
// left as it was. Errors read "OP PATH: reason": open, chmod, write, rename.
base::Error replaceFile(std::string_view path, std::string_view data, std::filesystem::perms perms);

// Moves the file `from` over `to` in one step, a read-only `to` included; when the system refuses
// (on Windows, `to` held open by another program), `to` is left as it was, never removed. Errors
// read "rename FROM TO: reason".
base::Error moveFileOver(std::string_view from, std::string_view to);

}  // namespace sys
