#include "sys/signing.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/format.h"
#include "sys/libgcrypt.h"

namespace sys {
namespace {

// These calls fail only when libgcrypt itself is broken; a wrong key or signature would be worse
// than stopping.
[[noreturn]] void broken(const char* what, gcry_error_t err) {
  std::fprintf(stderr, "signing: %s failed: %s\n", what, gcry_strerror(err));
  std::fflush(stderr);  // a program may have given it a buffer
  std::abort();
}

struct SexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpRelease>;

template <class... Args>
Sexp build(const char* format, Args... args) {
  gcry_sexp_t out = nullptr;
  if (const gcry_error_t err = gcry_sexp_build(&out, nullptr, format, args...)) broken("gcry_sexp_build", err);
  return Sexp(out);
}

// Ed25519 signs the message itself; libgcrypt wants that said, with the hash it uses inside.
Sexp messageData(std::string_view message) {
  return build("(data(flags eddsa)(hash-algo sha512)(value %b))", static_cast<int>(message.size()), message.data());
}

Sexp privateKey(const Ed25519Seed& seed) {
  return build("(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))", static_cast<int>(seed.size()), seed.data());
}

// A fixed-size field of a signature's S-expression, such as its "r" or "s".
template <std::size_t N>
void copyToken(gcry_sexp_t sexp, const char* name, std::uint8_t* out) {
  const Sexp token(gcry_sexp_find_token(sexp, name, 0));
  std::size_t length = 0;
  const char* data = token ? gcry_sexp_nth_data(token.get(), 1, &length) : nullptr;
  if (!data || length != N) broken(name, 0);
  std::memcpy(out, data, N);
}

}  // namespace

Ed25519PublicKey ed25519PublicKey(const Ed25519Seed& seed) {
  detail::initLibgcrypt();
  gcry_ctx_t ctx = nullptr;
  if (const gcry_error_t err = gcry_mpi_ec_new(&ctx, privateKey(seed).get(), nullptr)) broken("gcry_mpi_ec_new", err);
  // The point in Ed25519's own 32-byte encoding, which libgcrypt keeps as an opaque number.
  gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
  gcry_ctx_release(ctx);
  unsigned int bits = 0;
  const void* encoded = point ? gcry_mpi_get_opaque(point, &bits) : nullptr;
  if (!encoded || bits != 256) broken("q@eddsa", 0);
  Ed25519PublicKey out{};
  std::memcpy(out.data(), encoded, out.size());
  gcry_mpi_release(point);
  return out;
}

Ed25519Signature ed25519Sign(const Ed25519Seed& seed, std::string_view message) {
  detail::initLibgcrypt();
  gcry_sexp_t signed_ = nullptr;
  if (const gcry_error_t err = gcry_pk_sign(&signed_, messageData(message).get(), privateKey(seed).get())) {
    broken("gcry_pk_sign", err);
  }
  const Sexp signature(signed_);
  Ed25519Signature out{};
  copyToken<32>(signature.get(), "r", out.data());
  copyToken<32>(signature.get(), "s", out.data() + 32);
  return out;
}

bool ed25519Verify(const Ed25519PublicKey& key, std::string_view message, const Ed25519Signature& signature) {
  detail::initLibgcrypt();
  const Sexp publicKey =
      build("(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", static_cast<int>(key.size()), key.data());
  const Sexp value = build("(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32, signature.data() + 32);
  return gcry_pk_verify(value.get(), messageData(message).get(), publicKey.get()) == 0;
}

Blake2b512Digest blake2b512(std::string_view message) {
  detail::initLibgcrypt();
  Blake2b512Digest out{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, out.data(), message.data(), message.size());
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
  detail::initLibgcrypt();
  // libgcrypt's scrypt has the block size 8 built in, which is what libsodium's parameters give.
  if (r != 8 || n > 0x7FFFFFFF) return base::Errorf("scrypt: parâmetros fora do limite (N=%d, r=%d, p=%d)", n, r, p);
  if (const gcry_error_t err = gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_SCRYPT, static_cast<int>(n),
                                               salt.data(), salt.size(), p, out.size(), out.data())) {
    return base::Errorf("scrypt falhou (N=%d, r=%d, p=%d): %s", n, r, p, gcry_strerror(err));
  }
  return {};
}

}  // namespace sys
