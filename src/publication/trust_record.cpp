#include "publication/trust_record.h"

#include <span>

#include "base/base64.h"

namespace launcher {
namespace {

// Of a configuration kept as evidence, only the member that names the next key is read.
struct NextKeyMember {
  std::string NextPublicKey;
  static constexpr auto fields() {
    return std::tuple{base::json::field("nextPublicKey", &NextKeyMember::NextPublicKey, base::json::omitempty)};
  }
};

// The next key that `evidence` names, when it is a configuration signed by `signer`. Its trusted
// comment says nothing the evidence needs, so its global signature is not checked again.
std::optional<PublicKey> nextKeyNamedBy(const PublicKey& signer, const SignedDocument& evidence) {
  const auto bytes = base::base64Decode(evidence.Document);
  const auto signature = parseSignature(evidence.Signature);
  if (!bytes || !signature) return std::nullopt;
  const std::string_view document(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (verifyDocumentSignature(signer, document, *signature)) return std::nullopt;
  const auto member = base::json::decode<NextKeyMember>(document);
  if (!member) return std::nullopt;
  const auto next = parsePublicKeyLine(member->NextPublicKey);
  if (!next || *next == signer) return std::nullopt;
  return *next;
}

bool signedBy(const PublicKey& key, std::string_view signatureText) {
  const auto signature = parseSignature(signatureText);
  return signature && !verifyGlobalSignature(key, *signature);
}

}  // namespace

ProvenKeys provenKeys(const PublicKey& pinned, TrustRecord& record) {
  PublicKey current = pinned;
  std::size_t holding = 0;
  for (; holding < record.KeyChanges.size(); ++holding) {
    const KeyChange& change = record.KeyChanges[holding];
    const auto next = nextKeyNamedBy(current, change.Naming);
    if (!next || !signedBy(*next, change.FirstSignature)) break;
    current = *next;
  }
  record.KeyChanges.resize(holding);

  std::optional<PublicKey> next;
  if (record.NextKeyNaming) next = nextKeyNamedBy(current, *record.NextKeyNaming);
  if (!next) record.NextKeyNaming.reset();
  return {current, next};
}

SignedDocument evidenceOf(std::string_view document, std::string_view signatureText) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
  return {base::base64Encode(bytes), std::string(signatureText)};
}

}  // namespace launcher
