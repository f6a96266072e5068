/*
 * Changes process-wide environment variables and restores them on destruction, removing those that
 * did not exist before.
 */
#include "support/scoped_env.h"

#include <algorithm>
#include <cstdlib>
#include <ranges>

namespace support {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.value_or("").c_str());  // an empty value removes the variable
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : std::views::reverse(saved_)) put(name, value);
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only a name's first change saves its value: setting A to 1, then 2, still restores what A held
  // before both.
  if (std::ranges::find(saved_, name, &decltype(saved_)::value_type::first) == saved_.end()) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  }
  put(name, value);
}

}  // namespace support
