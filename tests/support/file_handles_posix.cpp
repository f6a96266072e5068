/*
 * Fills the process's descriptor table and gives a test a client that can still work in it. The
 * constructor lowers the soft limit and takes the numbers left below it. freeOne then opens a
 * single gap, which a OneDescriptorClient can use, and the destructor closes the rest and restores
 * the limit.
 */
#include "support/file_handles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/format.h"

namespace support {

FileHandlesExhausted::FileHandlesExhausted() {
  // UBSan checks the dynamic type of an object it meets at a new place through a pipe, which
  // needs descriptors; what fails meanwhile becomes error values, so those are made, copied,
  // wrapped, tested and dropped once while that still works.
  {
    const base::Result<int> failed = base::fail(base::Error("warm-up", {}, base::ErrorKind::Timeout));
    const base::Error copy = failed.error();
    const base::Error wrapped = base::Errorf("%v; %w", copy, copy);
    (void)base::errors::is(wrapped, base::ErrorKind::Closed);
  }
  int highest = 2;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    int fd = 0;
    std::from_chars(name.data(), name.data() + name.size(), fd);
    highest = std::max(highest, fd);
  }
  ::getrlimit(RLIMIT_NOFILE, &saved_);
  rlimit lowered = saved_;
  // The limit is one past the largest number allowed: with highest 9 it becomes 25, leaving 10 to
  // 24 and any gaps below. The min keeps it from rising above the saved limit.
  lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 16);
  ::setrlimit(RLIMIT_NOFILE, &lowered);
  const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (first < 0) return;
  taken_.push_back(first);
  // Asking from 0 gives the lowest free number, so gaps are filled too, until the limit makes
  // fcntl fail.
  for (int fd; (fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0)) >= 0;) taken_.push_back(fd);
}

void FileHandlesExhausted::freeOne() {
  if (taken_.empty()) return;
  ::close(taken_.back());
  taken_.pop_back();
}

FileHandlesExhausted::~FileHandlesExhausted() {
  for (int fd : taken_) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved_);
}

OneDescriptorClient::OneDescriptorClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) return;
  const timeval limit{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

OneDescriptorClient::~OneDescriptorClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool OneDescriptorClient::send(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would by default end
    // the test process.
    const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string OneDescriptorClient::receive(std::size_t size) {
  std::string text;
  char buffer[4096];
  while (size == 0 || text.size() < size) {
    // Never asks beyond size: for 5000, a full first read of 4096 is followed by a request for
    // 904.
    const std::size_t want = size == 0 ? sizeof buffer : std::min(sizeof buffer, size - text.size());
    const ssize_t got = ::recv(fd_, buffer, want, 0);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace support
