// glibc's table for the built-in C.UTF-8 locale, asked through a locale object of our own so the
// process's locale plays no part.
#include <locale.h>
#include <wctype.h>

#include "base/utf8.h"
#include "sys/file_names.h"

namespace sys {

std::string upcaseFileName(std::string_view name) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string upper;
  upper.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const base::Rune rune = base::decodeRune(name.substr(at));
    if (rune.length == 0) {
      upper += name[at++];
      continue;
    }
    char32_t value = rune.value;
    if (value < 0x10000 && utf8 != locale_t{}) {
      value = static_cast<char32_t>(towupper_l(static_cast<wint_t>(value), utf8));
    }
    base::appendRune(upper, value);
    at += rune.length;
  }
  return upper;
}

}  // namespace sys
