// Environment variables set for one test, their earlier values put back when it ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets `name`, or removes it when `value` is nothing.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // first values seen
};

}  // namespace support
