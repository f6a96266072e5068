/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into errors. Both
 * conversions call the system twice, first without a buffer to learn the length and then to fill a
 * string of exactly that size. systemError runs the system's message through utf8 and tidies its
 * end.
 */
#include "winui/api.h"

#include <climits>

#include "base/format.h"

namespace winui {

std::wstring utf16(std::string_view text) {
  // The conversion call takes its length as an int, so a longer text cannot be passed on.
  if (text.find('\0') != std::string_view::npos || text.size() > INT_MAX) return L"?";
  if (text.empty()) return {};
  // With an explicit length no terminating zero is counted: the two bytes of "é" give one UTF-16
  // unit.
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return L"?";
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string utf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

base::Error systemError(DWORD code) {
  // A call that failed and left no code (CreateWindowExW under Wine without a display, say): the
  // system's text for 0 would read "Success".
  if (code == ERROR_SUCCESS) return base::errors::New("o Windows não informou o motivo");
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here,
  // hence the cast below; LocalFree must release it.
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? utf8(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end in a line break, often after a period: "Access is denied.\r\n" becomes
  // "Access is denied", ready to stand inside a longer message.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = base::Sprintf("erro do Windows %d", code);
  return base::errors::New(std::move(text));
}

base::Error lastError() { return systemError(GetLastError()); }

}  // namespace winui
