// Ed25519 signatures, BLAKE2b and scrypt: what minisign's keys and signatures are made of. The
// Windows build takes all of it from libgcrypt, linked in already for SHA-256; the native build
// from OpenSSL's libcrypto, except BLAKE2b with a 32-byte output, which OpenSSL 3.0 lacks and
// libgcrypt gives.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/errors.h"

namespace sys {

using Ed25519Seed = std::array<std::uint8_t, 32>;  // the secret half of a key pair
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;
using Blake2b512Digest = std::array<std::uint8_t, 64>;
using Blake2b256Digest = std::array<std::uint8_t, 32>;

Ed25519PublicKey ed25519PublicKey(const Ed25519Seed& seed);
Ed25519Signature ed25519Sign(const Ed25519Seed& seed, std::string_view message);
// False for a signature that is not the key's over exactly this message, and for a public key that
// is not a point of the curve.
bool ed25519Verify(const Ed25519PublicKey& key, std::string_view message, const Ed25519Signature& signature);

Blake2b512Digest blake2b512(std::string_view message);
Blake2b256Digest blake2b256(std::string_view message);

// scrypt (Salsa20/8, SHA-256) with cost N (a power of two), block size r and parallelism p, as
// libsodium's crypto_pwhash_scryptsalsa208sha256 runs it; fills `out`. Fails on parameters the
// library refuses or memory it cannot have.
base::Error scrypt(std::string_view password, std::span<const std::uint8_t> salt, std::uint64_t n, std::uint32_t r,
                   std::uint32_t p, std::span<std::uint8_t> out);

}  // namespace sys
