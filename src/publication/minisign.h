// minisign's public keys and signatures: reading them, writing them and checking a signature
// against a document. The owner signs the configuration and the manifest with minisign or with
// tavuro-publish; the launcher accepts them only with a signature by the owner's key.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "sys/signing.h"

namespace launcher {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  sys::Ed25519PublicKey key{};
  bool operator==(const PublicKey&) const = default;
};

struct Signature {
  bool prehashed = true;  // "ED": Ed25519 over the BLAKE2b-512 of the document; "Ed": over the document
  KeyId keyId{};
  sys::Ed25519Signature signature{};
  std::string trustedComment;               // without "trusted comment: "
  sys::Ed25519Signature globalSignature{};  // over signature and trusted comment
};

// Larger signature files are refused unread: minisign's own stay under 9 KiB.
inline constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
inline constexpr std::string_view kSignatureSuffix = ".minisig";

// How minisign shows a key id: its bytes read as a little-endian number, in upper-case hex.
std::string keyIdText(const KeyId& id);

// The key's base64 line, as minisign prints it and tavuro-net.json holds it.
std::string publicKeyLine(const PublicKey& key);
base::Result<PublicKey> parsePublicKeyLine(std::string_view line);
// A public key file: the "untrusted comment:" line, then the base64 line. A file holding the
// base64 line alone is read too.
std::string publicKeyFile(const PublicKey& key);
base::Result<PublicKey> parsePublicKeyFile(std::string_view text);

// A signature file's four lines (CRLF line ends are read too).
base::Result<Signature> parseSignature(std::string_view text);
std::string signatureFile(const Signature& signature, std::string_view untrustedComment);

// None when `signature` is `key`'s, over `document` and over its own trusted comment; otherwise
// the error says which of the three failed.
base::Error verifySignature(const PublicKey& key, std::string_view document, const Signature& signature);

// Its parts alone: the signature over the document, which says nothing of the trusted comment, and
// the global signature, proof that `key` made this signature whatever the document (which need not
// be at hand).
base::Error verifyDocumentSignature(const PublicKey& key, std::string_view document, const Signature& signature);
base::Error verifyGlobalSignature(const PublicKey& key, const Signature& signature);

// What Ed25519 signs for a document in the given mode.
std::string signedMessage(std::string_view document, bool prehashed);
// What the global signature signs: the signature, then the trusted comment.
std::string globalMessage(const Signature& signature);

// A trusted comment is a list of "name:value" fields separated by tabs, in any order, as minisign
// and tavuro-publish write it ("timestamp:1700000000\texpires:1707776000\tfile:NAME\thashed");
// fields this program does not read are passed over, and of a field given twice the first counts.

// The number after "timestamp:", when the field holds one: when the owner signed.
std::optional<std::int64_t> signingTime(std::string_view trustedComment);

// The number after "expires:", none without that field: when the publication stops being valid.
// A field that holds no number is an error, never read as no expiry.
base::Result<std::optional<std::int64_t>> expiryTime(std::string_view trustedComment);

// None while the signature has not expired at `now` (the player's clock). A clock that reads
// before the signing time is plainly wrong and decides nothing: the publication counts as valid.
base::Error checkExpiry(std::string_view trustedComment, std::chrono::system_clock::time_point now);

}  // namespace launcher
