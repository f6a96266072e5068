// LockFileEx on a handle of our own: a second handle is refused even inside one process, and the
// lock ends with the handle. A folder cannot be locked that way; its lock is a handle that shares
// everything but adding files, opened with the right to add files, so a second such open fails.
#include "sys/file_lock.h"
#include "sys/windows_text.h"

namespace sys {

struct FileLock::Impl {
  HANDLE file = INVALID_HANDLE_VALUE;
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
  const HANDLE folder = CreateFileW(detail::widen(path).c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION) return std::unique_ptr<FileLock>();
    return base::fail(lockError(path, code));
  }
  return std::make_unique<FileLock>(std::make_unique<Impl>(Impl{folder}));
}

FileLock::FileLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileLock::~FileLock() { CloseHandle(impl_->file); }

}  // namespace sys
