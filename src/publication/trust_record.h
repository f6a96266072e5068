// The launcher's trust record (trust.json, beside tavuro-net.json, where resetting the network
// does not remove it): the owner's signed evidence of each change of key, and the newest signing
// times and seals of what was accepted.
//
// No key is ever read from the record as a fact. Each change of key is kept as its evidence: the
// configuration, signed by the key then in force, that named the next key, and the signature file
// of the first publication the next key signed. What the record proves is derived again from the
// pinned key at every reading (provenKeys), so no edit of the file can name a key that no chain of
// owner signatures names. Times and seals name no key: an edit of them can only make the launcher
// refuse more, or verify again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "publication/minisign.h"

namespace launcher {

inline constexpr std::string_view kTrustRecordName = "trust.json";

// A document with its signature file, as the owner published them.
struct SignedDocument {
  std::string Document;   // base64 of the document's bytes, which may be any bytes
  std::string Signature;  // the signature file's text
  bool operator==(const SignedDocument&) const = default;
  static constexpr auto fields() {
    using base::json::field;
    return std::tuple{field("document", &SignedDocument::Document), field("signature", &SignedDocument::Signature)};
  }
};

// One change of key that the owner completed.
struct KeyChange {
  SignedDocument Naming;       // the configuration that named the next key, signed by the key before
  std::string FirstSignature;  // the signature file of the first publication signed by the next key
  bool operator==(const KeyChange&) const = default;
  static constexpr auto fields() {
    using base::json::field;
    return std::tuple{field("naming", &KeyChange::Naming), field("firstSignature", &KeyChange::FirstSignature)};
  }
};

struct TrustRecord {
  std::string PinnedKey;  // the base64 line of the pinned key the record was made for
  std::vector<KeyChange> KeyChanges;
  // A configuration of the key in force that named a next key the owner has not signed with yet.
  std::optional<SignedDocument> NextKeyNaming;
  std::int64_t ConfigTime = 0;  // Unix seconds of the owner's signature
  std::int64_t ManifestTime = 0;
  std::string ConfigSeal;  // hex; empty: none yet
  std::string ManifestSeal;
  bool operator==(const TrustRecord&) const = default;
  static constexpr auto fields() {
    using base::json::field;
    using base::json::omitempty;
    return std::tuple{field("pinnedKey", &TrustRecord::PinnedKey),
                      field("keyChanges", &TrustRecord::KeyChanges, omitempty),
                      field("nextKeyNaming", &TrustRecord::NextKeyNaming, omitempty),
                      field("configTime", &TrustRecord::ConfigTime),
                      field("manifestTime", &TrustRecord::ManifestTime),
                      field("configSeal", &TrustRecord::ConfigSeal, omitempty),
                      field("manifestSeal", &TrustRecord::ManifestSeal, omitempty)};
  }
};

// The keys that the owner's signatures prove, starting from the pinned key.
struct ProvenKeys {
  PublicKey current;              // the key in force
  std::optional<PublicKey> next;  // named by a configuration of the key in force; counts beside it
};

// Walks the record's evidence from the pinned key and drops from it whatever does not hold: a
// change whose configuration is not signed by the key then in force, names no readable next key,
// or whose first signature is not the next key's, ends the chain there.
ProvenKeys provenKeys(const PublicKey& pinned, TrustRecord& record);

// The record's evidence of a document: its bytes and signature file kept as they are.
SignedDocument evidenceOf(std::string_view document, std::string_view signatureText);

}  // namespace launcher
