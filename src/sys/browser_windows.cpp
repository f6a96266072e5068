#include "sys/windows_text.h"  // first: sets up <windows.h>

#include "sys/browser.h"

namespace sys {

namespace {

// The system folder itself, so that no rundll32.exe in the current folder or on PATH is started.
std::string systemFolder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "C:\\Windows\\System32";
  return detail::narrow(std::wstring_view(buffer, length));
}

}  // namespace

BrowserCommand browserCommand(const std::string& url) {
  return {systemFolder() + "\\rundll32.exe", {"url.dll,FileProtocolHandler", url}};
}

}  // namespace sys
