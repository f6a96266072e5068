#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "crash.h"
#include "entry_platform.h"

namespace launchercmd {

namespace {

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const auto code = static_cast<std::uint32_t>(info->ExceptionRecord->ExceptionCode);
  const auto address = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  writeCrashReport(base::Sprintf("erro fatal: exceção 0x%08x no endereço 0x%x", code, address));
  // Ends the process here, with the code as its status, instead of passing the exception on to
  // the system's error reporting (or, under Wine, to its debugger).
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::FILE* openLogFile(std::string_view path, bool append) {
  // "N": the handle is not inherited, so the router and the game never hold the logs open.
  return _wfopen(sys::detail::widen(path).c_str(), append ? L"abN" : L"wbN");
}

void showFatalError(std::string_view text, bool) {
  MessageBoxW(nullptr, sys::detail::widen(text).c_str(), L"Tavuro", MB_OK | MB_ICONERROR);
}

void reportUnhandledExceptions() { SetUnhandledExceptionFilter(onUnhandledException); }

}  // namespace launchercmd
