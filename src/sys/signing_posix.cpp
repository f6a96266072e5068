/*
 * Implements the signing primitives as free functions over libcrypto, with libgcrypt for the
 * 32-byte BLAKE2b. The Ed25519 functions build their key and context objects anew on each call,
 * and the unique_ptr deleters free them on return. Failures go three ways: check() aborts the
 * process, ed25519Verify answers false, and scrypt returns an error, since its parameters come
 * from the caller.
 */
#include "sys/signing.h"

#include <gcrypt.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "base/format.h"
#include "sys/libgcrypt.h"

namespace sys {
namespace {

// These calls fail only when libcrypto itself is broken; a wrong key or signature would be worse
// than stopping.
void check(int ok, const char* what) {
  // Only 1 counts as success, because OpenSSL reports failure as 0 or as a negative number;
  // callers with a further condition pass a bool, which converts to 1 or 0.
  if (ok == 1) return;
  std::fprintf(stderr, "signing: %s failed\n", what);
  std::fflush(stderr);  // a program may have given it a buffer
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Pkey privateKey(const Ed25519Seed& seed) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  check(key != nullptr, "EVP_PKEY_new_raw_private_key");
  return key;
}

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Ed25519PublicKey ed25519PublicKey(const Ed25519Seed& seed) {
  Ed25519PublicKey out{};
  std::size_t length = out.size();
  // The temporary key lives until the end of this whole expression, so the raw pointer stays valid
  // during the call. length goes in as the buffer's size and comes back as the bytes written.
  check(EVP_PKEY_get_raw_public_key(privateKey(seed).get(), out.data(), &length) == 1 && length == out.size(),
        "EVP_PKEY_get_raw_public_key");
  return out;
}

Ed25519Signature ed25519Sign(const Ed25519Seed& seed, std::string_view message) {
  const Pkey key = privateKey(seed);
  const MdCtx ctx(EVP_MD_CTX_new());
  check(ctx != nullptr, "EVP_MD_CTX_new");
  // No digest is named, because Ed25519 hashes internally and takes the message whole; that is
  // also why the one-shot EVP_DigestSign follows instead of update calls.
  check(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), "EVP_DigestSignInit");
  Ed25519Signature out{};
  std::size_t length = out.size();
  check(EVP_DigestSign(ctx.get(), out.data(), &length, bytesOf(message), message.size()) == 1 && length == out.size(),
        "EVP_DigestSign");
  return out;
}

bool ed25519Verify(const Ed25519PublicKey& key, std::string_view message, const Ed25519Signature& signature) {
  const Pkey publicKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  // The key is input from outside, so a refused one is an answer, not a reason to abort as in
  // privateKey().
  if (!publicKey) return false;
  const MdCtx ctx(EVP_MD_CTX_new());
  check(ctx != nullptr, "EVP_MD_CTX_new");
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
  // A mismatch gives 0 and other errors may give a negative value; comparing with 1 turns both
  // into false.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytesOf(message), message.size()) == 1;
}

Blake2b512Digest blake2b512(std::string_view message) {
  Blake2b512Digest out{};
  unsigned int length = 0;
  check(EVP_Digest(message.data(), message.size(), out.data(), &length, EVP_blake2b512(), nullptr) == 1 &&
            length == out.size(),
        "EVP_Digest");
  return out;
}

Blake2b256Digest blake2b256(std::string_view message) {
  detail::initLibgcrypt();
  Blake2b256Digest out{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_256, out.data(), message.data(), message.size());
  return out;
}

base::Error scrypt(std::string_view password, std::span<const std::uint8_t> salt, std::uint64_t n, std::uint32_t r,
                   std::uint32_t p, std::span<std::uint8_t> out) {
  // libcrypto refuses work that needs more memory than it is allowed; allow what these parameters
  // need (128·r·(N + p) bytes and a little), the caller having bounded them.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 40;
  // Dividing the limit instead of multiplying the parameters keeps the test itself from
  // overflowing, and r is tested for zero before it divides. With r = 8, n and p may each reach
  // 2^40 / 128 / 8 = 2^30.
  if (r == 0 || p == 0 || n > kLimit / 128 / r || p > kLimit / 128 / r) {
    return base::Errorf("scrypt: parâmetros fora do limite (N=%d, r=%d, p=%d)", n, r, p);
  }
  // After the test above the sum is at most 2^41 + 2^20, well within 64 bits. For N = 1048576, r =
  // 8, p = 1 it is 1024 * 1048577 + 1048576 = 1074791424 bytes, just over 1 GiB.
  const std::uint64_t memory = 128 * std::uint64_t{r} * (n + p) + (std::uint64_t{1} << 20);
  if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p, memory, out.data(),
                     out.size()) != 1) {
    return base::Errorf("scrypt falhou (N=%d, r=%d, p=%d): parâmetros recusados ou memória insuficiente", n, r, p);
  }
  return {};
}

}  // namespace sys
