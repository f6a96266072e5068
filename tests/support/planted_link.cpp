#include "support/planted_link.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace support {

#ifdef _WIN32
namespace {

std::wstring widen(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Wine's own name of a Windows path on the Unix side; empty on Windows itself.
std::string unixNameOf(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(widen(path).c_str());
  if (!name) return {};
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Runs a shell command line on the Unix side of Wine and gives whether it ended with 0. Wine
// starts a Unix program detached, with no process to wait for, so the command leaves its status
// in a file beside `near` (a Windows path), which is awaited.
bool runOnUnixSide(const std::string& command, const std::string& near) {
  const std::string status = near + ".status";
  const std::string script = command + "; echo $? >'" + unixNameOf(status) + "'";
  std::wstring commandLine = L"Z:\\bin\\sh -c \"" + widen(script) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::wstring statusFile = widen(status);
  std::string text;
  for (int tries = 0; tries < 3000 && text.empty(); ++tries) {
    Sleep(10);
    std::ifstream in{std::filesystem::path(statusFile)};
    std::getline(in, text);
  }
  DeleteFileW(statusFile.c_str());
  return text == "0";
}

// A path for the shell, inside single quotes.
std::string shellWord(const std::string& text) { return "'" + text + "'"; }

}  // namespace

PlantedLink::PlantedLink(const std::string& target, const std::string& link, bool toFolder) : link_(link) {
  const std::string unixLink = unixNameOf(link);
  if (!unixLink.empty()) {
    const bool relative = std::filesystem::path(widen(target)).is_relative();
    std::string unixTarget = relative ? target : unixNameOf(target);
    for (char& c : unixTarget) c = c == '\\' ? '/' : c;
    if (!runOnUnixSide("ln -s -- " + shellWord(unixTarget) + " " + shellWord(unixLink), link)) why_ = "ln failed";
    return;
  }
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!CreateSymbolicLinkW(widen(link).c_str(), widen(target).c_str(), flags)) {
    why_ = "CreateSymbolicLinkW failed: " + std::to_string(GetLastError());
  }
}

PlantedLink::~PlantedLink() {
  const std::string unixLink = unixNameOf(link_);
  if (!unixLink.empty()) {
    runOnUnixSide("rm -f -- " + shellWord(unixLink), link_);
    return;
  }
  const std::wstring wide = widen(link_);
  if (!DeleteFileW(wide.c_str())) RemoveDirectoryW(wide.c_str());
}

#else

PlantedLink::PlantedLink(const std::string& target, const std::string& link, bool) : link_(link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) why_ = std::strerror(errno);
}

PlantedLink::~PlantedLink() { ::unlink(link_.c_str()); }

#endif

}  // namespace support
