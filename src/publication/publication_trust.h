// Signed publications. With the owner's public key pinned beside the launcher, the configuration
// and the manifest count only with a valid minisign signature by a key the launcher trusts, and
// never when older than the last one accepted; the caches are checked the same way and keep
// their signatures beside them.
//
// What the launcher trusts is derived at every start from the pinned key and the owner's signatures
// alone (trust_record.h keeps the evidence). A configuration signed by the key in force may name a
// next key; from then on both count, and no later configuration of the key in force withdraws or
// replaces it: only the first publication signed by the next key ends the change, and makes it the
// only key. Where the pin can move (it is kept in tavuro-net.json), the launcher then moves it, so
// that a launcher that loses every other file still refuses the retired key. A record made for
// another pinned key is started afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "publication/minisign.h"
#include "publication/trust_record.h"
#include "sys/files.h"

namespace launcher {

enum class Publication { PublicationConfig, PublicationManifest };

// A publication refused for its signature; the text says why ("sem assinatura: HTTP 404", "a
// publicação recebida é mais antiga que a última aceita", ...).
struct signatureError {};

// Where a document's signature is published: beside it, with ".minisig" added to the file name
// (to a URL's path, before any query).
std::string signatureSource(const std::string& source);

class PublicationVerifier;

// A document whose signature passed (or that needs none: the launcher has no key), to be accepted
// once the document itself is.
class CheckedPublication {
 public:
  // Keeps the document at `cachePath` with its signature beside it (an empty path keeps nothing),
  // then records the signing time, a move to the key that signed it and, for a configuration, the
  // next key it names (its base64 line, empty for none). The record comes last, so a publication
  // it says was met before is already kept, and a start that meets it again writes nothing but a
  // copy removed or cut since. Fails, keeping and recording nothing, on a next key that cannot be
  // read; a copy or record that cannot be written costs only the fallback.
  base::Error accept(std::string_view document, const std::string& cachePath, std::string_view nextKey = {}) const;
  // The same for a document already written beside its cache (a manifest, which is not held in
  // memory while it is decoded): the staged copy takes the cache's name, unless the copy there is
  // already this publication's. Names no next key.
  void accept(sys::StagedFile& staged) const;

 private:
  friend class PublicationVerifier;
  // Whether the document and its signature are in the cache once this returns; writeDocument
  // puts the document's `size` bytes there.
  bool keep(std::uint64_t size, const std::string& cachePath, const std::function<base::Error()>& writeDocument) const;

  const PublicationVerifier* verifier_ = nullptr;
  Publication kind_ = Publication::PublicationConfig;
  std::string signatureText_;
  std::int64_t time_ = 0;
  PublicKey signer_;
  bool byNextKey_ = false;  // signed by the next key: accepting it ends the change of key
  std::string seal_;
  bool metBefore_ = false;  // the record's seal was this publication's when it was checked
};

// Moves the pinned key where it is kept (tavuro-net.json) to the key a change of key ends on.
using PinMover = std::function<base::Error(const PublicKey& key)>;

class PublicationVerifier {
 public:
  // Without a trust folder nothing is recorded: every check starts from the pinned key. Without a
  // pin mover the pin stays where it is, and the record keeps the evidence of each change instead.
  PublicationVerifier(PublicKey pinned, std::string trustDir, PinMover movePin = {});

  // Checks a document against a signature file's text, by the keys in force and the newest time
  // accepted. A refusal carries a signatureError.
  base::Result<CheckedPublication> check(Publication kind, std::string_view document,
                                         std::string_view signatureText) const;

  // The keys in force, as the record proves them.
  ProvenKeys keys() const;
  // The record in force: trust.json when it was made for this pinned key, with whatever of its
  // evidence did not hold dropped, else a fresh one. Read once; what this verifier records later is
  // kept in memory as well as written.
  TrustRecord loadRecord() const;

 private:
  friend class CheckedPublication;
  struct Trust {
    TrustRecord record;
    ProvenKeys keys;
  };
  const Trust& trustLocked() const;
  Trust trust() const;
  void record(const CheckedPublication& accepted, bool kept, std::string_view document,
              const std::optional<PublicKey>& next) const;
  void endKeyChangeLocked(TrustRecord& record, const CheckedPublication& accepted) const;

  std::string trustDir_;
  PinMover movePin_;
  mutable std::mutex mu_;
  mutable PublicKey pinned_;            // guarded by mu_: moves with the pin
  mutable std::optional<Trust> trust_;  // guarded by mu_: the record in force, once read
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
