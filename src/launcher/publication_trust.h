// Signed publications. With the owner's public key pinned beside the launcher, the configuration
// and the manifest count only with a valid minisign signature by a key the launcher trusts, and
// never when older than the last one accepted; the caches are checked the same way and keep
// their signatures beside them.
//
// What the launcher trusts lives in trust.json in the state folder: the key pinned when the
// record was made, the key in force, the owner's next key when a configuration named one, and the
// signing time of the newest configuration and manifest accepted. A configuration signed by the
// key in force may name a next key; from then on both count, and the first publication signed by
// the next key makes it the only one. A record made for another pinned key is started afresh.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/context.h"
#include "base/errors.h"
#include "base/json.h"
#include "launcher/minisign.h"

namespace launcher {

enum class Publication { PublicationConfig, PublicationManifest };

// A publication refused for its signature; the text says why ("sem assinatura: HTTP 404", "a
// publicação recebida é mais antiga que a última aceita", ...).
struct signatureError {};

inline constexpr std::string_view kTrustRecordName = "trust.json";

struct TrustRecord {
  std::string PinnedKey;  // base64 lines, as in tavuro-net.json
  std::string CurrentKey;
  std::string NextKey;          // empty: none named
  std::int64_t ConfigTime = 0;  // Unix seconds of the owner's signature
  std::int64_t ManifestTime = 0;
  bool operator==(const TrustRecord&) const = default;
  static constexpr auto fields() {
    using base::json::field;
    return std::tuple{field("pinnedKey", &TrustRecord::PinnedKey), field("currentKey", &TrustRecord::CurrentKey),
                      field("nextKey", &TrustRecord::NextKey), field("configTime", &TrustRecord::ConfigTime),
                      field("manifestTime", &TrustRecord::ManifestTime)};
  }
};

// Where a document's signature is published: beside it, with ".minisig" added to the file name
// (to a URL's path, before any query).
std::string signatureSource(const std::string& source);

class PublicationVerifier;

// A document whose signature passed (or that needs none: the launcher has no key), to be recorded
// once the document itself is accepted.
class CheckedPublication {
 public:
  // Writes the signature beside the cached copy at `cachePath`; failures only cost the fallback.
  void keepBeside(const std::string& cachePath) const;
  // Records the signing time, a move to the key that signed it and, for a configuration, the next
  // key it names (its base64 line, empty for none). Fails on a next key that cannot be read.
  base::Error record(std::string_view nextKey = {}) const;

 private:
  friend class PublicationVerifier;
  const PublicationVerifier* verifier_ = nullptr;
  Publication kind_ = Publication::PublicationConfig;
  std::string signatureText_;
  std::int64_t time_ = 0;
  PublicKey signer_;
};

class PublicationVerifier {
 public:
  // Without a state folder nothing is recorded: every check starts from the pinned key.
  PublicationVerifier(PublicKey pinned, std::string stateDir);

  // Checks a document against a signature file's text, by the keys in force and the newest time
  // accepted. A refusal carries a signatureError.
  base::Result<CheckedPublication> check(Publication kind, std::string_view document,
                                         std::string_view signatureText) const;

  // The record in force: trust.json when it was made for this pinned key, else a fresh one.
  TrustRecord loadRecord() const;

 private:
  friend class CheckedPublication;
  PublicKey pinned_;
  std::string stateDir_;
};

// The signature of one document, fetched while the document is.
class PendingSignature {
 public:
  // Checks the fetched document against its signature (without a verifier, every document
  // passes). A signature that could not be fetched for a network fault gives that fault; a
  // missing one (any HTTP status but 200, no file) or one too large is a refusal.
  base::Result<CheckedPublication> check(std::string_view document);

 private:
  friend PendingSignature fetchSignature(const PublicationVerifier* verifier, const base::Context& ctx,
                                         const std::string& source, Publication kind);
  const PublicationVerifier* verifier_ = nullptr;
  std::future<base::Result<std::string>> text_;
  Publication kind_ = Publication::PublicationConfig;
};

// Starts fetching the signature of `source` when there is a verifier; a configuration's is asked
// for with the same cache-busting query as the document itself.
PendingSignature fetchSignature(const PublicationVerifier* verifier, const base::Context& ctx,
                                const std::string& source, Publication kind);

// Checks a cached copy against the signature kept beside it (without a verifier it passes).
base::Result<CheckedPublication> checkCachedCopy(const PublicationVerifier* verifier, Publication kind,
                                                 const std::string& cachePath, std::string_view document);

}  // namespace launcher
