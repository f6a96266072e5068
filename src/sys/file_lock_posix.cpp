// flock on a descriptor of our own: two opens conflict even inside one process, and the lock ends
// with the descriptor.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/format.h"
#include "sys/file_lock.h"

namespace sys {

struct FileLock::Impl {
  int fd = -1;
};

namespace {

// Takes over fd: it ends up in the returned lock or is closed here. A negative fd is explained
// from errno, so nothing may disturb errno after the open.
base::Result<std::unique_ptr<FileLock>> lockOpened(int fd, std::string_view path) {
  if (fd < 0) return base::fail(base::Errorf("lock %s: %s", path, std::generic_category().message(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return std::unique_ptr<FileLock>();
    return base::fail(base::Errorf("lock %s: %s", path, std::generic_category().message(code)));
  }
  return std::make_unique<FileLock>(std::make_unique<FileLock::Impl>(FileLock::Impl{fd}));
}

}  // namespace

base::Result<std::unique_ptr<FileLock>> FileLock::tryLock(std::string_view path) {
  return lockOpened(::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600), path);
}

base::Result<std::unique_ptr<FileLock>> FileLock::tryLockFolder(std::string_view path) {
  // flock needs no write access, so a read-only open is enough; O_DIRECTORY refuses a plain file.
  return lockOpened(::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

FileLock::FileLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A lock file stays on disk: unlinking it could let two processes hold locks on different files
// under one path.
FileLock::~FileLock() { ::close(impl_->fd); }

}  // namespace sys
