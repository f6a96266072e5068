// What both builds take from libgcrypt alike: BLAKE2b with a 32-byte output, which OpenSSL 3.0
// lacks.
#include <gcrypt.h>

#include "sys/libgcrypt.h"
#include "sys/signing.h"

namespace sys {

Blake2b256Digest blake2b256(std::string_view message) {
  detail::initLibgcrypt();
  Blake2b256Digest out{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_256, out.data(), message.data(), message.size());
  return out;
}

}  // namespace sys
