// Atomic replacement on Windows: a new file beside the target, FlushFileBuffers, then MoveFileExW
// with MOVEFILE_WRITE_THROUGH so the call returns only once the rename is on disk. The temporary
// file is open, shared for reading only, while in use, so the clean-up of leftovers by another
// write of the same file cannot delete it. Fresh files: the name removed as a name, then
// CreateFileW with CREATE_NEW.
#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "sys/files.h"
#include "sys/windows_text.h"

namespace sys {
namespace {

base::Error lastError(std::string_view op, std::string_view path) {
  const DWORD code = GetLastError();
  std::string text = base::Sprintf("%s %s: %s", op, path, detail::systemErrorText(code));
  if (code == ERROR_ACCESS_DENIED) return base::Error::withRecord(AccessDeniedError{}, std::move(text));
  return base::Error(std::move(text));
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

// A fresh temporary file beside the target, open for writing. Shared for reading only: a staged
// file is read back, and nobody can delete it while it is open.
HANDLE createTemp(const std::string& target, std::filesystem::perms perms, std::string& temp) {
  // Windows keeps only the read-only bit of the permissions; a file without owner write gets it.
  const bool readOnly = (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; file == INVALID_HANDLE_VALUE && tries < kTempNameTries; ++tries) {
    temp = tempNameFor(target);
    file = CreateFileW(detail::widen(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return file;
}

void removeTemp(const std::string& temp) {
  const std::wstring wide = detail::widen(temp);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(wide.c_str());
}

// What a commit's error carries when the temporary file had vanished by the rename: between the
// close and the rename, another write of the same file can take it for a leftover and delete it.
struct tempVanished {};

}  // namespace

base::Error replaceFile(std::string_view path, std::string_view data, std::filesystem::perms perms) {
  // The write is made once more when its temporary file was taken for a leftover.
  for (int attempt = 1;; ++attempt) {
    auto staged = StagedFile::write(path, data, perms);
    if (!staged) return staged.error();
    base::Error err = staged->commit();
    if (err && base::errors::as<tempVanished>(err) && attempt < 3) continue;
    return err;
  }
}

base::Result<StagedFile> StagedFile::write(std::string_view target, std::string_view data,
                                           std::filesystem::perms perms) {
  std::string temp;
  const HANDLE file = createTemp(std::string(target), perms, temp);
  if (file == INVALID_HANDLE_VALUE) return base::fail(lastError("open", target));
  // Owned from here, so that any failure below removes the temporary file.
  StagedFile staged(std::string(target), std::move(temp), data.size(), reinterpret_cast<std::intptr_t>(file));
  if (base::Error err = writeAll(file, data, staged.temp_)) return base::fail(err);
  return staged;
}

base::Error StagedFile::commit() {
  const HANDLE file = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  base::Error err;
  if (!FlushFileBuffers(file)) err = lastError("write", temp_);
  CloseHandle(file);
  const std::wstring wideTemp = detail::widen(temp_);
  if (!err && !MoveFileExW(wideTemp.c_str(), detail::widen(target_).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = lastError("rename", target_);
    // Deleted before the rename (not found) or during it (access denied, as it was pending).
    if (GetFileAttributesW(wideTemp.c_str()) == INVALID_FILE_ATTRIBUTES) {
      err = base::Error::withRecord(tempVanished{}, err.message(), err);
    }
  }
  if (err) {
    removeTemp(temp_);
    return err;
  }
  removeLeftovers(target_);
  return {};
}

void StagedFile::discard() noexcept {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
  removeTemp(temp_);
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

base::Error flushToDisk(std::string_view path) {
  const HANDLE file =
      CreateFileW(detail::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError("open", path);
  base::Error err;
  if (!FlushFileBuffers(file)) err = lastError("write", path);
  CloseHandle(file);
  return err;
}

namespace {

std::wstring fullPathOf(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

// The open file's path as the system resolves it, every link on the way followed.
std::wstring finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// Whether the open entry is the one at `path` itself rather than what a link there leads to. On
// Windows a link opened as a reparse point is itself; under Wine a Unix link looks like what it
// leads to, and every call through its name (a delete or a move too) reaches that instead: only
// the final path, which names the target, gives it away.
bool isEntryItself(HANDLE entry, const std::wstring& path) {
  const std::filesystem::path name(path);
  const HANDLE folder = CreateFileW(name.parent_path().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  std::wstring expected = finalPathOf(folder);
  CloseHandle(folder);
  if (expected.empty()) return false;
  if (!expected.ends_with(L'\\')) expected += L'\\';
  expected += name.filename().wstring();
  const std::wstring actual = finalPathOf(entry);
  return !actual.empty() && CompareStringOrdinal(expected.c_str(), -1, actual.c_str(), -1, TRUE) == CSTR_EQUAL;
}

base::Error removeEntry(HANDLE entry, const std::wstring& wide, std::string_view path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(entry, &info)) return lastError("remove", path);
  const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
    return base::Errorf("remove %s: is a folder", path);
  }
  if (!isEntryItself(entry, wide)) return base::Errorf("remove %s: a link that cannot be removed as one", path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) {
    return lastError("remove", path);
  }
  return {};
}

}  // namespace

// Opened as a reparse point, checked to be the entry itself, and deleted through that handle, so
// what is deleted is what was checked. Under Wine a Unix link to nothing cannot even be opened: it
// is left, and a creation then fails on it rather than follow it.
base::Error removeName(std::string_view path) {
  const std::wstring wide = fullPathOf(detail::widen(path));
  const HANDLE entry = CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return base::Errorf("remove %s: %s", path, detail::systemErrorText(code));
  }
  base::Error err = removeEntry(entry, wide, path);
  CloseHandle(entry);
  return err;
}

base::Result<FreshFile> FreshFile::create(std::string_view path, std::filesystem::perms perms) {
  if (base::Error err = removeName(path)) return base::fail(err);
  const bool readOnly = (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
  // CREATE_NEW fails on any name that exists again by now, a link included: nothing is followed.
  const HANDLE file = CreateFileW(detail::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return base::fail(lastError("open", path));
  return FreshFile(std::string(path), reinterpret_cast<std::intptr_t>(file));
}

base::Error FreshFile::write(std::string_view data) { return writeAll(reinterpret_cast<HANDLE>(handle_), data, path_); }

base::Error FreshFile::finish() {
  const HANDLE file = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  base::Error err;
  if (!FlushFileBuffers(file)) err = lastError("write", path_);
  if (!CloseHandle(file) && !err) err = lastError("write", path_);
  return err;
}

void FreshFile::close() noexcept {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

// The folder's access list is the one it inherits: Windows has no group and other bits to tighten.
base::Error makePrivateFolder(std::string_view path) { return base::makeDirs(path, base::kOwnerOnlyDir); }

}  // namespace sys
