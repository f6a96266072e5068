// An exclusive lock between processes, held on a lock file or a folder for as long as the object
// lives. The system drops it when the holder ends, however it ends, so a killed run never leaves
// it behind.
#pragma once

#include <memory>
#include <string_view>

#include "base/errors.h"

namespace sys {

class FileLock {
 public:
  // Creates the file when missing (owner-only where the platform has modes) and locks it without
  // waiting. Gives null when another holder has it; errors read "lock PATH: reason".
  static base::Result<std::unique_ptr<FileLock>> tryLock(std::string_view path);
  // Locks an existing folder itself, whatever path names it, so no lock file has to live in it.
  // Null and errors as above.
  static base::Result<std::unique_ptr<FileLock>> tryLockFolder(std::string_view path);

  struct Impl;
  explicit FileLock(std::unique_ptr<Impl> impl);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sys
