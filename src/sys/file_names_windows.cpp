// LCMapStringEx without linguistic casing upper-cases by the file system's rules; the invariant
// locale keeps the user's language out of it (no Turkish dotted I).
#include "sys/file_names.h"
#include "sys/windows_text.h"

namespace sys {

std::string upcaseFileName(std::string_view name) {
  std::wstring wide = detail::widen(name);
  if (wide.empty()) return std::string(name);
  std::wstring upper(wide.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                   upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return std::string(name);
  upper.resize(static_cast<std::size_t>(length));
  return detail::narrow(upper);
}

}  // namespace sys
