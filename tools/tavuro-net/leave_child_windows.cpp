/*
 * Starts this executable again with handle inheritance on and returns without waiting, so the
 * child can outlive it.
 */
#include "leave_child.h"
#include "sys/process.h"
#include "sys/windows_text.h"

bool leaveChild(const std::string& duration) {
  const auto self = sys::executablePath();
  if (!self) return false;
  // The leading name fills argv[0], which puts the duration at argv[2], where main reads it.
  std::wstring line = L"tavuro-net.exe " + sys::detail::widen(kHoldStdoutArg) + L" " + sys::detail::widen(duration);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Our standard output came inheritable from the launcher, so the child gets it as well.
  startup.hStdInput = nullptr;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(sys::detail::widen(*self).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    return false;
  }
  // Closing these handles only drops our references; the child keeps running.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}
