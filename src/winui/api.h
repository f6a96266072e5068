// Text and error conversion at the Windows API boundary.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"
#include "winui/win32.h"

namespace winui {

// The UTF-16 form of a UTF-8 text for Windows; "?" when the text holds a zero byte, which no
// Windows string can carry.
std::wstring utf16(std::string_view text);

// The UTF-8 form of a UTF-16 text from Windows.
std::string utf8(std::wstring_view text);

// The platform's error code as an error carrying the system's own text; for 0 (no code left by a
// failed call) "o Windows não informou o motivo".
base::Error systemError(DWORD code);

// systemError of GetLastError, read at once.
base::Error lastError();

}  // namespace winui
