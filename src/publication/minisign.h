// minisign's public keys and signatures: reading them, writing them and checking a signature
// against a document. The owner signs the configuration and the manifest with minisign or with
// tavuro-publish; the launcher accepts them only with a signature by the owner's key.
#pragma once

#include <array>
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

// The number after "timestamp:" in a trusted comment made by minisign or tavuro-publish
// ("timestamp:1700000000\tfile:NAME\thashed"), when there is one.
std::optional<std::int64_t> signingTime(std::string_view trustedComment);

}  // namespace launcher
