/*
 * Serves reads of one regular file from a single POSIX descriptor, which open() checks and the
 * Handle closes when the object goes. readAt carries its own offset, while seek and readNext share
 * the descriptor's file position, so only that pair depends on call order.
 */
#include "sys/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/format.h"
#include "sys/regular_file.h"

namespace sys {

struct RegularFile::Handle {
  int fd;
  ~Handle() { ::close(fd); }
};

RegularFile::RegularFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}
RegularFile::~RegularFile() = default;

base::Result<std::unique_ptr<RegularFile>> RegularFile::open(std::string_view path) {
  const std::string name(path);
  // O_NONBLOCK makes opening a FIFO return at once; for a regular file it changes nothing.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return base::fail(base::Errorf("open %s: %s", path, std::strerror(errno)));
  // From here the Handle owns the descriptor, so both refusals below close it on return.
  auto handle = std::make_unique<Handle>(fd);
  struct stat info {};
  // Asking the open descriptor, not the path, means the file checked is the very one that will be
  // read, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return base::fail(base::Errorf("open %s: %s", path, std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return base::fail(base::Errorf("open %s: not a regular file", path));
  return std::unique_ptr<RegularFile>(new RegularFile(std::move(handle), static_cast<std::uint64_t>(info.st_size)));
}

base::Result<std::size_t> RegularFile::readAt(std::uint64_t offset, std::span<char> buffer) {
  for (;;) {
    // pread leaves the file position alone, so parallel calls do not disturb each other or a
    // readNext sequence.
    const ssize_t got = ::pread(handle_->fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return base::fail(base::Errorf("read: %s", std::strerror(errno)));
  }
}

base::Error RegularFile::seek(std::uint64_t offset) {
  if (::lseek(handle_->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return base::Errorf("seek: %s", std::strerror(errno));
  }
  return {};
}

base::Result<std::size_t> RegularFile::readNext(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(handle_->fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    // EINTR means a signal came before any byte was read, so repeating the call skips nothing.
    if (errno != EINTR) return base::fail(base::Errorf("read: %s", std::strerror(errno)));
  }
}

}  // namespace sys
