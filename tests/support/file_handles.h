// Running the process out of file descriptors, as a busy machine would, to show that servers
// ride it out. POSIX only.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Takes every free descriptor (under a soft limit lowered to just above those in use, so that
// this stays quick), so the next accept or open fails with "too many open files". The
// destructor gives them and the limit back. Descriptors that other threads release meanwhile
// become free again, so a test takes this while the code under test holds no connection.
class FileHandlesExhausted {
 public:
  FileHandlesExhausted();
  ~FileHandlesExhausted();
  // Gives back one descriptor, for a socket the test itself needs while the rest stay taken.
  void freeOne();
  FileHandlesExhausted(const FileHandlesExhausted&) = delete;
  FileHandlesExhausted& operator=(const FileHandlesExhausted&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

// A client socket on 127.0.0.1 that takes exactly one descriptor, so it can be made while the
// others are exhausted. Reads give up after a long while rather than hang a test.
class OneDescriptorClient {
 public:
  explicit OneDescriptorClient(std::uint16_t port);
  ~OneDescriptorClient();
  OneDescriptorClient(const OneDescriptorClient&) = delete;
  OneDescriptorClient& operator=(const OneDescriptorClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view data);
  // Exactly `size` bytes, or what came before the stream ended; size 0: until it ends.
  std::string receive(std::size_t size = 0);

 private:
  int fd_;
};

}  // namespace support
#endif
