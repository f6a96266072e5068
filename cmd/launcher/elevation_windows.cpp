#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <shellapi.h>

#include "base/format.h"
#include "elevation.h"

namespace launchercmd {

namespace {

// The shell's "runas" of exe, hidden: 0, or the system's error, read before anything else can
// overwrite it. With `process`, the started process's handle lands there (the caller closes it).
DWORD runas(const std::string& exe, const std::string& parameters, HANDLE* process) {
  const std::wstring file = sys::detail::widen(exe);
  const std::wstring params = sys::detail::widen(parameters);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  request.fMask = process != nullptr ? SEE_MASK_NOCLOSEPROCESS : 0;
  request.lpVerb = L"runas";
  request.lpFile = file.c_str();
  request.lpParameters = params.c_str();
  request.nShow = SW_HIDE;
  if (!ShellExecuteExW(&request)) return GetLastError();
  if (process != nullptr) *process = request.hProcess;
  return 0;
}

}  // namespace

bool startElevated(const std::string& exe, const std::string& parameters) {
  return runas(exe, parameters, nullptr) == 0;
}

base::Result<int> runElevated(const std::string& exe, const std::string& parameters, std::chrono::milliseconds limit) {
  HANDLE process = nullptr;
  if (const DWORD error = runas(exe, parameters, &process)) {
    return base::fail(base::Errorf("elevação recusada: %s", sys::detail::systemErrorText(error)));
  }
  if (process == nullptr) return base::fail(base::errors::New("elevação sem processo para esperar"));
  const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  DWORD code = 0;
  const bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (!ended) return base::fail(base::Errorf("a cópia elevada não terminou em %d s", limit.count() / 1000));
  return static_cast<int>(code);
}

}  // namespace launchercmd
