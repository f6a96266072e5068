// Atomic replacement on Linux: mkstemp beside the target, fchmod, write, fsync, rename, then an
// fsync of the folder so the rename itself survives a power cut. The temporary file is flock'ed
// while in use, so the clean-up of leftovers by another write of the same file passes it by.
// Fresh files: unlink, then open with O_EXCL. Private folders: fstat and fchmod.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "sys/files.h"

namespace sys {
namespace {

base::Error errnoError(std::string_view op, std::string_view path, int code) {
  std::string text = base::Sprintf("%s %s: %s", op, path, std::generic_category().message(code));
  if (code == EACCES || code == EPERM) return base::Error::withRecord(AccessDeniedError{}, std::move(text));
  return base::Error(std::move(text));
}

base::Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errnoError("write", path, errno);
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

void syncFolder(const std::string& path) {
  const std::filesystem::path parent = base::fsPath(path).parent_path();
  const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A fresh temporary file beside the target, locked. A clean-up may have unlinked it between its
// creation and the lock; it then has no name left, and another is made. Where the file system
// has no flock the file stays unlocked, and no clean-up there can lock and take it either.
int openLockedTemp(const std::string& target, std::string& temp) {
  for (;;) {
    std::string pattern = target + std::string(base::kReplaceTempInfix) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fd;
    (void)::flock(fd, LOCK_EX);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_nlink > 0) {
      temp = name.data();
      return fd;
    }
    ::close(fd);
  }
}

// Temporary files of runs killed before their rename; one still locked is another write's.
void removeLeftovers(const std::string& target) {
  for (const std::string& temp : base::replaceTempsOf(target)) {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(temp.c_str());
    ::close(fd);
  }
}

}  // namespace

base::Result<StagedFile> StagedFile::write(std::string_view target, std::string_view data,
                                           std::filesystem::perms perms) {
  std::string temp;
  const int fd = openLockedTemp(std::string(target), temp);
  if (fd < 0) return base::fail(errnoError("open", target, errno));
  // Owned from here, so that any failure below removes the temporary file.
  StagedFile staged(std::string(target), std::move(temp), data.size(), fd);
  if (::fchmod(fd, static_cast<mode_t>(perms)) != 0) return base::fail(errnoError("chmod", staged.temp_, errno));
  if (base::Error err = writeAll(fd, data, staged.temp_)) return base::fail(err);
  return staged;
}

base::Error StagedFile::commit() {
  const int fd = static_cast<int>(handle_);
  base::Error err;
  if (::fsync(fd) != 0) err = errnoError("write", temp_, errno);
  if (!err && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errnoError("rename", target_, errno);
  if (err) {
    discard();
    return err;
  }
  // Only now: its lock keeps other writes' clean-ups away until the temporary name is gone. The
  // fsync has already reported any write error.
  ::close(fd);
  handle_ = -1;
  syncFolder(target_);
  removeLeftovers(target_);
  return {};
}

void StagedFile::discard() noexcept {
  if (handle_ < 0) return;
  ::unlink(temp_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

base::Error replaceFile(std::string_view path, std::string_view data, std::filesystem::perms perms) {
  auto staged = StagedFile::write(path, data, perms);
  if (!staged) return staged.error();
  return staged->commit();
}

base::Error moveFileOver(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return base::Errorf("rename %s %s: %s", source, target, std::generic_category().message(errno));
  }
  return {};
}

base::Error flushToDisk(std::string_view path) {
  const std::string file(path);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", file, errno);
  base::Error err;
  if (::fdatasync(fd) != 0) err = errnoError("write", file, errno);
  ::close(fd);
  return err;
}

// unlink takes a link itself, never what it leads to; a folder gives EISDIR.
base::Error removeName(std::string_view path) {
  const std::string file(path);
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return errnoError("remove", file, errno);
  return {};
}

base::Result<FreshFile> FreshFile::create(std::string_view path, std::filesystem::perms perms) {
  const std::string file(path);
  if (base::Error err = removeName(file)) return base::fail(err);
  // O_EXCL fails on any name that exists again by now, a link included: nothing is followed.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(errnoError("open", file, errno));
  FreshFile fresh(file, fd);
  // The exact permissions whatever the umask, set while the file is still empty.
  if (::fchmod(fd, static_cast<mode_t>(perms)) != 0) return base::fail(errnoError("chmod", file, errno));
  return fresh;
}

base::Error FreshFile::write(std::string_view data) { return writeAll(static_cast<int>(handle_), data, path_); }

base::Error FreshFile::finish() {
  base::Error err;
  if (::fdatasync(static_cast<int>(handle_)) != 0) err = errnoError("write", path_, errno);
  if (::close(static_cast<int>(std::exchange(handle_, -1))) != 0 && !err) err = errnoError("write", path_, errno);
  return err;
}

void FreshFile::close() noexcept {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

base::Error makePrivateFolder(std::string_view path) {
  const std::string folder(path);
  if (base::Error err = base::makeDirs(folder, base::kOwnerOnlyDir)) return err;
  // Looked at and changed through one descriptor, so the folder checked is the folder tightened.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", folder, errno);
  constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;
  struct stat status {};
  base::Error err;
  if (::fstat(fd, &status) != 0) {
    err = errnoError("open", folder, errno);
  } else if ((status.st_mode & kGroupAndOthers) == 0) {
    // Already this user's alone, or another's that nobody else may enter.
  } else if (status.st_uid != ::geteuid()) {
    err = base::Error::withRecord(ForeignFolderError{folder}, base::Sprintf("%s: owned by another user", folder));
  } else if (::fchmod(fd, S_IRWXU) != 0) {
    err = errnoError("chmod", folder, errno);
  }
  ::close(fd);
  return err;
}

}  // namespace sys
