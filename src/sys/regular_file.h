// Reading a file that must be a plain regular file. Opening never waits: a FIFO (which would
// block until some writer comes), a device or a folder is refused instead, so a server of a
// folder cannot be stalled by what someone left in it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/errors.h"

namespace sys {

class RegularFile {
 public:
  // Errors read "open PATH: reason"; anything but a regular file gives "open PATH: not a regular file".
  static base::Result<std::unique_ptr<RegularFile>> open(std::string_view path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  std::uint64_t size() const { return size_; }
  // Reads up to buffer.size() bytes at `offset`; 0 at the end of the file. Several threads may
  // read at once.
  base::Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer);

  // For one thread reading a stretch in order: seek moves to `offset`, and each readNext reads on
  // from where the last one ended (0 at the end of the file). Under Wine every read at a given
  // offset is also a call to the Wine server, which doubles the time of reading a whole file;
  // these spare it. readAt may move the place as well: a reader that mixes them seeks again.
  base::Error seek(std::uint64_t offset);
  base::Result<std::size_t> readNext(std::span<char> buffer);

  struct Handle;

 private:
  RegularFile(std::unique_ptr<Handle> handle, std::uint64_t size);
  std::unique_ptr<Handle> handle_;
  std::uint64_t size_;
};

}  // namespace sys
