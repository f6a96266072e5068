// The platform-free half of StagedFile: ownership of the temporary file, which each platform's
// source opens, commits and removes.
#include <utility>

#include "sys/files.h"

namespace sys {

StagedFile::StagedFile(std::string target, std::string temp, std::uint64_t size, std::intptr_t handle)
    : target_(std::move(target)), temp_(std::move(temp)), size_(size), handle_(handle) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      size_(other.size_),
      handle_(std::exchange(other.handle_, -1)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    size_ = other.size_;
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

}  // namespace sys
