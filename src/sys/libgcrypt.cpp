#include "sys/libgcrypt.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>

namespace sys::detail {

void initLibgcrypt() {
  // No secret of ours needs its locked memory: keys live in the program's own buffers anyway.
  static const bool ready = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) {
      std::fputs("libgcrypt: the linked library is older than its headers\n", stderr);
      std::fflush(stderr);  // a program may have given it a buffer
      std::abort();
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

}  // namespace sys::detail
