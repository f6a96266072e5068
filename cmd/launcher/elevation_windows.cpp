#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <shellapi.h>

#include "elevation.h"

namespace launchercmd {

bool startElevated(const std::string& exe, const std::string& parameters) {
  const std::wstring file = sys::detail::widen(exe);
  const std::wstring params = sys::detail::widen(parameters);
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"runas", file.c_str(), params.c_str(), nullptr, SW_HIDE));
  return result > 32;
}

}  // namespace launchercmd
