// LockFileEx on a handle of our own: a second handle is refused even inside one process, and the
// lock ends with the handle. A folder cannot be locked that way, and a folder handle that denies
// sharing would also stop renames into it; its lock is a named event for the folder's identity
// (volume and file index), the same whichever path names it: whoever creates it holds the lock,
// and it exists only while its handle is open, so a killed run does not keep it either.
#include "sys/file_lock.h"
#include "sys/windows_text.h"

namespace sys {

struct FileLock::Impl {
  HANDLE file = INVALID_HANDLE_VALUE;  // or the folder's event
};

namespace {

base::Error lockError(std::string_view path, DWORD code) {
  return base::Errorf("lock %s: %s", path, detail::systemErrorText(code));
}

}  // namespace

base::Result<std::unique_ptr<FileLock>> FileLock::tryLock(std::string_view path) {
  // Sharing everything: the lock, not the open, is what excludes the other run.
  const HANDLE file = CreateFileW(detail::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return base::fail(lockError(path, GetLastError()));
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return std::unique_ptr<FileLock>();
    return base::fail(lockError(path, code));
  }
  return std::make_unique<FileLock>(std::make_unique<Impl>(Impl{file}));
}

base::Result<std::unique_ptr<FileLock>> FileLock::tryLockFolder(std::string_view path) {
  const HANDLE folder =
      CreateFileW(detail::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return base::fail(lockError(path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(folder, &info);
  const DWORD infoError = GetLastError();
  CloseHandle(folder);
  if (!known) return base::fail(lockError(path, infoError));
  // The session's namespace: Global\ needs rights a player may not have, and two copies of the
  // launcher on one game folder run in one session.
  const std::wstring name = detail::widen(base::Sprintf("Local\\tavuro-pasta-%x-%x-%x", info.dwVolumeSerialNumber,
                                                        info.nFileIndexHigh, info.nFileIndexLow));
  SetLastError(ERROR_SUCCESS);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (event == nullptr) return base::fail(lockError(path, GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(event);
    return std::unique_ptr<FileLock>();
  }
  return std::make_unique<FileLock>(std::make_unique<Impl>(Impl{event}));
}

FileLock::FileLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileLock::~FileLock() { CloseHandle(impl_->file); }

}  // namespace sys
