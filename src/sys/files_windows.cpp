// Atomic replacement on Windows: a new file beside the target, FlushFileBuffers, then MoveFileExW
// with MOVEFILE_WRITE_THROUGH so the call returns only once the rename is on disk. The temporary
// file is open without sharing while in use, so the clean-up of leftovers by another write of the
// same file cannot delete it.
#include <algorithm>
#include <atomic>
#include <string>

#include "base/files.h"
#include "base/format.h"
#include "sys/files.h"
#include "sys/windows_text.h"

namespace sys {
namespace {

base::Error lastError(std::string_view op, std::string_view path) {
  return base::Errorf("%s %s: %s", op, path, detail::systemErrorText(GetLastError()));
}

// Unique among running writers: two processes, or two threads, never pick the same temporary
// name. A run killed before its rename may have left one behind, and process ids come round
// again (under Wine, the same few each start), so a name that exists is passed over.
std::string tempNameFor(std::string_view path) {
  static std::atomic<unsigned> counter = 0;
  return base::Sprintf("%s%s%d-%d", path, base::kReplaceTempInfix, static_cast<unsigned>(GetCurrentProcessId()),
                       counter++);
}

// Bounds the search for a free temporary name, should the folder refuse every name with "exists".
constexpr int kTempNameTries = 10000;

base::Error writeAll(HANDLE file, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(file, data.data(), chunk, &wrote, nullptr)) return lastError("write", path);
    data.remove_prefix(wrote);
  }
  return {};
}

// Temporary files of runs killed before their rename; one still open is another write's.
void removeLeftovers(const std::string& target) {
  for (const std::string& temp : base::replaceTempsOf(target)) {
    const std::wstring wide = detail::widen(temp);
    if (DeleteFileW(wide.c_str()) || GetLastError() != ERROR_ACCESS_DENIED) continue;
    // Read-only, as an owner-only file without write permission is made.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(wide.c_str());
  }
}

// One attempt; `gone` tells that the temporary file had vanished by the rename.
base::Error writeAndRename(const std::string& target, std::string_view data, std::filesystem::perms perms, bool& gone) {
  // Windows keeps only the read-only bit of the permissions; a file without owner write gets it.
  const bool readOnly = (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
  std::string temp;
  std::wstring wideTemp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; file == INVALID_HANDLE_VALUE && tries < kTempNameTries; ++tries) {
    temp = tempNameFor(target);
    wideTemp = detail::widen(temp);
    file = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return lastError("open", target);
  base::Error err = writeAll(file, data, temp);
  if (!err && !FlushFileBuffers(file)) err = lastError("write", temp);
  CloseHandle(file);
  if (!err && !MoveFileExW(wideTemp.c_str(), detail::widen(target).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = lastError("rename", target);
    // Deleted before the rename (not found) or during it (access denied, as it was pending).
    gone = GetFileAttributesW(wideTemp.c_str()) == INVALID_FILE_ATTRIBUTES;
  }
  if (err) {
    SetFileAttributesW(wideTemp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(wideTemp.c_str());
  }
  return err;
}

}  // namespace

base::Error replaceFile(std::string_view path, std::string_view data, std::filesystem::perms perms) {
  const std::string target(path);
  // Between closing the temporary file and renaming it, another write of the same file can take
  // it for a leftover and delete it; the write is then made once more.
  for (int attempt = 1;; ++attempt) {
    bool gone = false;
    base::Error err = writeAndRename(target, data, perms, gone);
    if (gone && attempt < 3) continue;
    if (!err) removeLeftovers(target);
    return err;
  }
}

base::Error moveFileOver(std::string_view from, std::string_view to) {
  const std::wstring wideFrom = detail::widen(from);
  const std::wstring wideTo = detail::widen(to);
  // A read-only file refuses to be replaced: it is made writable first, and read-only again if
  // the move is refused after all.
  const DWORD attributes = GetFileAttributesW(wideTo.c_str());
  const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (readOnly) SetFileAttributesW(wideTo.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD code = GetLastError();
  if (readOnly) SetFileAttributesW(wideTo.c_str(), attributes);
  return base::Errorf("rename %s %s: %s", from, to, detail::systemErrorText(code));
}

}  // namespace sys
