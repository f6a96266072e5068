// The platform-free half of StagedFile and FreshFile: ownership of the open file, which each
// platform's source opens, writes, flushes and closes.
#include <utility>

#include "sys/files.h"

namespace sys {

StagedFile::StagedFile(std::string target, std::string temp, std::uint64_t size, std::intptr_t handle)
    : target_(std::move(target)), temp_(std::move(temp)), size_(size), handle_(handle) {}

// The source is left with handle -1, which makes its later discard() a no-op; otherwise its
// destructor would delete the temporary file now owned here.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      size_(other.size_),
      handle_(std::exchange(other.handle_, -1)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // Must come before temp_ is overwritten: discard() deletes the uncommitted file by that name.
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    size_ = other.size_;
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// Does nothing after commit(), which leaves the handle at -1 whether it succeeded or failed.
StagedFile::~StagedFile() { discard(); }

FreshFile::FreshFile(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

FreshFile::FreshFile(FreshFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FreshFile& FreshFile::operator=(FreshFile&& other) noexcept {
  if (this != &other) {
    // Unlike a staged file, the one held so far stays on disk, closed without the flush that
    // finish() makes.
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FreshFile::~FreshFile() { close(); }

}  // namespace sys
