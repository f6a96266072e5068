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

}  // namespace

std::string signatureSource(const std::string& source) {
  if (!isHTTPSource(source)) return source + std::string(kSignatureSuffix);
  const std::size_t pathEnd = std::min(source.find_first_of("?#"), source.size());
  return source.substr(0, pathEnd) + std::string(kSignatureSuffix) + source.substr(pathEnd);
}

PublicationVerifier::PublicationVerifier(PublicKey pinned, std::string stateDir)
    : pinned_(pinned), stateDir_(std::move(stateDir)) {}

TrustRecord PublicationVerifier::loadRecord() const {
  std::lock_guard lock(mu_);
  if (record_) return *record_;
  const std::string pinnedLine = publicKeyLine(pinned_);
  record_ = TrustRecord{pinnedLine, pinnedLine, {}, 0, 0, {}, {}};
  if (stateDir_.empty()) return *record_;
  const auto text = base::readFile(base::joinPath(stateDir_, kTrustRecordName));
  if (!text) return *record_;
  auto record = base::json::decode<TrustRecord>(*text);
  if (record && record->PinnedKey == pinnedLine && parsePublicKeyLine(record->CurrentKey)) record_ = std::move(*record);
  return *record_;
}

void PublicationVerifier::keepRecord(const TrustRecord& record) const {
  {
    std::lock_guard lock(mu_);
    record_ = record;
  }
  // A record that cannot be written costs only the protection against an older copy, for a later
  // start, until the next acceptance writes it.
  if (!base::makeDirs(stateDir_, base::kOwnerOnlyDir)) {
    (void)sys::replaceFile(base::joinPath(stateDir_, kTrustRecordName), base::json::encode(record),
                           base::kOwnerOnlyFile);
  }
}

base::Result<CheckedPublication> PublicationVerifier::check(Publication kind, std::string_view document,
                                                            std::string_view signatureText) const {
  if (signatureText.size() > kMaxSignatureBytes) {
    return base::fail(refusal(base::Sprintf("assinatura maior que o limite de %d KiB", kMaxSignatureBytes / 1024)));
  }
  const auto signature = parseSignature(signatureText);
  if (!signature) return base::fail(refusal(signature.error().message()));

  const TrustRecord record = loadRecord();
  PublicKey signer = *parsePublicKeyLine(record.CurrentKey);
  if (const auto next = parsePublicKeyLine(record.NextKey); next && next->id == signature->keyId) signer = *next;
  std::string seal = sealOf(signer, signatureText, document);
  const std::string& accepted = kind == Publication::PublicationConfig ? record.ConfigSeal : record.ManifestSeal;
  // Most starts meet the publication they accepted last time; its Ed25519 checks already passed.
  if (seal != accepted) {
    if (base::Error refused = verifySignature(signer, document, *signature))
      return base::fail(refusal(refused.message()));
  }

  const auto time = signingTime(signature->trustedComment);
  if (!time) return base::fail(refusal("a assinatura não traz a hora (timestamp:) no comentário confiável"));
  const std::int64_t newest = kind == Publication::PublicationConfig ? record.ConfigTime : record.ManifestTime;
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
  checked.seal_ = std::move(seal);
  return checked;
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
  record(!cachePath.empty() && keep(document.size(), cachePath, write), next);
  return {};
}

void CheckedPublication::accept(sys::StagedFile& staged) const {
  record(keep(staged.size(), staged.target(), [&] { return staged.commit(); }), std::nullopt);
}

void CheckedPublication::record(bool kept, const std::optional<PublicKey>& next) const {
  if (!verifier_ || verifier_->stateDir_.empty()) return;

  const TrustRecord before = verifier_->loadRecord();
  TrustRecord record = before;
  // The first publication signed by the next key makes it the only one. What the old key signed
  // counts no more, so its times go too: a key change also mends a signature dated in the future.
  if (const std::string signer = publicKeyLine(signer_); signer != record.CurrentKey) {
    record = TrustRecord{record.PinnedKey, signer, {}, 0, 0, {}, {}};
  }
  const bool config = kind_ == Publication::PublicationConfig;
  std::int64_t& newest = config ? record.ConfigTime : record.ManifestTime;
  newest = std::max(newest, time_);
  // The seal says kept as well as verified: a publication whose copies could not be written is
  // verified again at the next start, and kept then.
  if (kept) (config ? record.ConfigSeal : record.ManifestSeal) = seal_;
  if (kind_ == Publication::PublicationConfig) record.NextKey = next && *next != signer_ ? publicKeyLine(*next) : "";
  if (record == before) return;  // the publication met before: nothing new to record
  verifier_->keepRecord(record);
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
