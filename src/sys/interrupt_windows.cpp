#include "sys/interrupt.h"

#include <windows.h>

#include <mutex>

namespace sys {
namespace {

// The system calls the handler on a thread of its own, where cancelling is safe.
std::mutex mu;
base::Context::CancelFunc current;  // guarded by mu

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard lock(mu);
  current();
  return TRUE;
}

}  // namespace

InterruptGuard::InterruptGuard(base::Context::CancelFunc cancel) {
  {
    std::lock_guard lock(mu);
    current = std::move(cancel);
  }
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptGuard::~InterruptGuard() {
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  std::lock_guard lock(mu);
  current = {};
}

}  // namespace sys
