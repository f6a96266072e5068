#include "publication/publication_trust.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"
#include "publication/document_fetch.h"
#include "sys/files.h"

namespace launcher {
namespace {

constexpr std::chrono::seconds kSignatureTimeout{20};

base::Error refusal(std::string text, base::Error cause = {}) {
  return base::Error::withRecord(signatureError{}, std::move(text), std::move(cause));
}

// A configuration's signature changes with every publication, so it defeats caches the way the
// configuration does; a manifest's is read as its manifest is, URL unchanged. One byte past the
// limit tells a signature that is too large from one that just fits.
base::Result<std::string> fetchSignatureText(const base::Context& ctx, const std::string& source, Publication kind) {
  const std::string where = signatureSource(source);
  const Caching caching = kind == Publication::PublicationConfig ? Caching::CachingBypassed : Caching::CachingAllowed;
  auto text = fetchDocument(ctx, where, {kSignatureTimeout, kMaxSignatureBytes + 1}, caching);
  if (text) return text;
  if (!isHTTPSource(where)) return base::fail(refusal(base::Sprintf("sem assinatura: %v", text.error()), text.error()));
  if (const auto* status = base::errors::as<documentStatusError>(text.error())) {
    return base::fail(refusal(base::Sprintf("sem assinatura: HTTP %d em %s", status->status, kSignatureSuffix)));
  }
  return text;
}

// What the record keeps of an accepted publication: the same seal later means the same document,
// signed by the same key with the same signature, which then verified.
std::string sealOf(const PublicKey& signer, std::string_view signatureText, std::string_view document) {
  const auto documentDigest = sys::blake2b512(document);
  std::string sealed = publicKeyLine(signer) + '\n' + std::string(signatureText) + '\n';
  sealed.append(documentDigest.begin(), documentDigest.end());
  return base::hexEncode(sys::blake2b512(sealed));
}

// trust.json when it was made for this pinned key, else a fresh record.
TrustRecord readRecord(const std::string& trustDir, const std::string& pinnedLine) {
  if (!trustDir.empty()) {
    const auto text = base::readFile(base::joinPath(trustDir, kTrustRecordName));
    auto read = text ? base::json::decode<TrustRecord>(*text) : base::Result<TrustRecord>(base::fail(text.error()));
    if (read && read->PinnedKey == pinnedLine) return std::move(*read);
  }
  TrustRecord fresh;
  fresh.PinnedKey = pinnedLine;
  return fresh;
}

}  // namespace

std::string signatureSource(const std::string& source) {
  if (!isHTTPSource(source)) return source + std::string(kSignatureSuffix);
  const std::size_t pathEnd = std::min(source.find_first_of("?#"), source.size());
  return source.substr(0, pathEnd) + std::string(kSignatureSuffix) + source.substr(pathEnd);
}

PublicationVerifier::PublicationVerifier(PublicKey pinned, std::string trustDir, PinMover movePin)
    : trustDir_(std::move(trustDir)), movePin_(std::move(movePin)), pinned_(pinned) {}

const PublicationVerifier::Trust& PublicationVerifier::trustLocked() const {
  if (trust_) return *trust_;
  TrustRecord record = readRecord(trustDir_, publicKeyLine(pinned_));
  ProvenKeys keys = provenKeys(pinned_, record);
  trust_ = Trust{std::move(record), keys};
  return *trust_;
}

PublicationVerifier::Trust PublicationVerifier::trust() const {
  std::lock_guard lock(mu_);
  return trustLocked();
}

ProvenKeys PublicationVerifier::keys() const { return trust().keys; }

TrustRecord PublicationVerifier::loadRecord() const { return trust().record; }

base::Result<CheckedPublication> PublicationVerifier::check(Publication kind, std::string_view document,
                                                            std::string_view signatureText) const {
  if (signatureText.size() > kMaxSignatureBytes) {
    return base::fail(refusal(base::Sprintf("assinatura maior que o limite de %d KiB", kMaxSignatureBytes / 1024)));
  }
  const auto signature = parseSignature(signatureText);
  if (!signature) return base::fail(refusal(signature.error().message()));

  const auto [record, inForce] = trust();
  const bool byNextKey = inForce.next && inForce.next->id == signature->keyId;
  const PublicKey signer = byNextKey ? *inForce.next : inForce.current;
  std::string seal = sealOf(signer, signatureText, document);
  const std::string& accepted = kind == Publication::PublicationConfig ? record.ConfigSeal : record.ManifestSeal;
  // Most starts meet the publication they accepted last time; its Ed25519 checks already passed.
  if (seal != accepted) {
    if (base::Error refused = verifySignature(signer, document, *signature))
      return base::fail(refusal(refused.message()));
  }

  const auto time = signingTime(signature->trustedComment);
  if (!time) return base::fail(refusal("a assinatura não traz a hora (timestamp:) no comentário confiável"));
  // What the retiring key signed says nothing of the next key's publications: their times start
  // afresh, so a signature of the old key dated in the future cannot hold the change back.
  const std::int64_t newest =
      byNextKey ? 0 : (kind == Publication::PublicationConfig ? record.ConfigTime : record.ManifestTime);
  if (*time < newest) return base::fail(refusal("a publicação recebida é mais antiga que a última aceita"));
  // A frozen or replayed publication ends at the expiry its owner signed.
  if (base::Error expired = checkExpiry(signature->trustedComment, std::chrono::system_clock::now())) {
    return base::fail(refusal(expired.message()));
  }

  CheckedPublication checked;
  checked.verifier_ = this;
  checked.metBefore_ = seal == accepted;
  checked.kind_ = kind;
  checked.signatureText_ = std::string(signatureText);
  checked.time_ = *time;
  checked.signer_ = signer;
  checked.byNextKey_ = byNextKey;
  checked.seal_ = std::move(seal);
  return checked;
}

void PublicationVerifier::record(const CheckedPublication& accepted, bool kept, std::string_view document,
                                 const std::optional<PublicKey>& next) const {
  if (trustDir_.empty()) return;
  std::lock_guard lock(mu_);
  const Trust& before = trustLocked();
  TrustRecord record = before.record;
  // What the record proves follows from what this acceptance adds, all of it checked already.
  ProvenKeys keys = before.keys;
  // Checked by the next key, which may have become the key in force since.
  if (accepted.byNextKey_ && before.keys.next == accepted.signer_) {
    endKeyChangeLocked(record, accepted);
    keys = ProvenKeys{accepted.signer_, std::nullopt};
  }
  const bool config = accepted.kind_ == Publication::PublicationConfig;
  std::int64_t& newest = config ? record.ConfigTime : record.ManifestTime;
  newest = std::max(newest, accepted.time_);
  // The seal says kept as well as verified: a publication whose copies could not be written is
  // verified again at the next start, and kept then.
  if (kept) (config ? record.ConfigSeal : record.ManifestSeal) = accepted.seal_;
  // The first configuration of the key in force that names a next key is the one kept: a later
  // one, which a thief of the key in force may sign, neither withdraws nor replaces it.
  if (config && next && *next != accepted.signer_ && !record.NextKeyNaming) {
    record.NextKeyNaming = evidenceOf(document, accepted.signatureText_);
    keys.next = next;
  }
  if (record == before.record) return;  // the publication met before: nothing new to record

  trust_ = Trust{record, keys};
  // A record that cannot be written costs only the protection against an older copy, for a later
  // start, until the next acceptance writes it.
  if (!base::makeDirs(trustDir_, base::kOwnerOnlyDir)) {
    (void)sys::replaceFile(base::joinPath(trustDir_, kTrustRecordName), base::json::encode(record),
                           base::kOwnerOnlyFile);
  }
}

void PublicationVerifier::endKeyChangeLocked(TrustRecord& record, const CheckedPublication& accepted) const {
  // What the old key signed counts no more, so its times and seals go too.
  KeyChange change{*record.NextKeyNaming, accepted.signatureText_};
  TrustRecord afresh;
  afresh.PinnedKey = record.PinnedKey;
  afresh.KeyChanges = std::move(record.KeyChanges);
  afresh.KeyChanges.push_back(std::move(change));
  record = std::move(afresh);
  // The pin moves first: should the record then not be written, the next start finds a record
  // made for another pin and starts afresh from the new one, which is where the change ended.
  if (movePin_ && !movePin_(accepted.signer_)) {
    pinned_ = accepted.signer_;
    record.PinnedKey = publicKeyLine(accepted.signer_);
    record.KeyChanges.clear();
  }
}

bool CheckedPublication::keep(std::uint64_t size, const std::string& cachePath,
                              const std::function<base::Error()>& writeDocument) const {
  if (base::makeDirs(base::pathText(base::fsPath(cachePath).parent_path()), base::kOwnerOnlyDir)) return false;
  const std::string signaturePath = cachePath + std::string(kSignatureSuffix);
  // Most starts meet the publication they met before, which was kept before it was recorded: only
  // a copy removed or cut since is written again.
  const auto sizeIs = [](const std::string& path, std::uint64_t wanted) {
    std::error_code code;
    return std::filesystem::file_size(base::fsPath(path), code) == wanted && !code;
  };
  if (metBefore_ && sizeIs(cachePath, size) && sizeIs(signaturePath, signatureText_.size())) return true;
  if (writeDocument()) return false;
  return !verifier_ || !sys::replaceFile(signaturePath, signatureText_, base::kOwnerOnlyFile);
}

base::Error CheckedPublication::accept(std::string_view document, const std::string& cachePath,
                                       std::string_view nextKey) const {
  std::optional<PublicKey> next;
  if (verifier_ && !nextKey.empty()) {
    auto parsed = parsePublicKeyLine(nextKey);
    if (!parsed) return base::Errorf("nextPublicKey: %v", parsed.error());
    next = *parsed;
  }
  const auto write = [&] { return sys::replaceFile(cachePath, document, base::kOwnerOnlyFile); };
  const bool kept = !cachePath.empty() && keep(document.size(), cachePath, write);
  if (verifier_) verifier_->record(*this, kept, document, next);
  return {};
}

void CheckedPublication::accept(sys::StagedFile& staged) const {
  const bool kept = keep(staged.size(), staged.target(), [&] { return staged.commit(); });
  if (verifier_) verifier_->record(*this, kept, {}, std::nullopt);
}

base::Result<CheckedPublication> PendingSignature::check(std::string_view document) {
  if (!verifier_) return CheckedPublication();
  const auto text = text_.get();
  if (!text) return base::fail(text.error());
  return verifier_->check(kind_, document, *text);
}

PendingSignature fetchSignature(const PublicationVerifier* verifier, const base::Context& ctx,
                                const std::string& source, Publication kind) {
  PendingSignature pending;
  if (!verifier) return pending;
  pending.verifier_ = verifier;
  pending.kind_ = kind;
  pending.text_ = std::async(std::launch::async, [ctx, source, kind] { return fetchSignatureText(ctx, source, kind); });
  return pending;
}

base::Result<CheckedPublication> checkCachedCopy(const PublicationVerifier* verifier, Publication kind,
                                                 const std::string& cachePath, std::string_view document) {
  if (!verifier) return CheckedPublication();
  const auto text = base::readFile(cachePath + std::string(kSignatureSuffix));
  if (!text) return base::fail(refusal(base::Sprintf("sem assinatura: %v", text.error()), text.error()));
  return verifier->check(kind, document, *text);
}

}  // namespace launcher
