// minisign's secret key file: reading it (with its password when it has one), writing it, and
// signing with the key. The file's password protection is minisign's: the key id, the secret key
// and their checksum XORed with scrypt's output for the password.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "publication/minisign.h"
#include "sys/signing.h"

namespace publish {

struct SecretKey {
  launcher::KeyId id{};
  sys::Ed25519Seed seed{};
  sys::Ed25519PublicKey publicKey{};

  launcher::PublicKey publicPart() const { return {id, publicKey}; }
};

// A secret key file as read, before its password is applied.
struct SecretKeyFile {
  bool protectedByPassword = false;
  std::array<std::uint8_t, 32> salt{};
  std::uint64_t opsLimit = 0;  // libsodium's scrypt limits, which give N, r and p
  std::uint64_t memLimit = 0;
  std::array<std::uint8_t, 104> sealed{};  // key id, secret key and checksum, XORed when protected
};

base::Result<SecretKeyFile> parseSecretKeyFile(std::string_view text);
// The key, once the password (ignored without protection) gives a checksum that matches.
base::Result<SecretKey> openSecretKey(const SecretKeyFile& file, std::string_view password);

// A new key pair from the system's random generator.
base::Result<SecretKey> newSecretKey();
// The file's text, protected by `password` with minisign's limits, or in the clear without one.
base::Result<std::string> secretKeyFileText(const SecretKey& key, std::optional<std::string_view> password);

// A signature as `minisign -S` makes it (over the BLAKE2b-512 of the document).
launcher::Signature signDocument(const SecretKey& key, std::string_view document, std::string trustedComment);
// minisign's default trusted comment, "timestamp:T\tfile:NAME\thashed", with "expires:E" after
// the time when the signature is to expire.
std::string defaultTrustedComment(std::int64_t unixSeconds, std::string_view fileName,
                                  std::optional<std::int64_t> expires = std::nullopt);

}  // namespace publish
