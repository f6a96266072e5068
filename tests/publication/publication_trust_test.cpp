// Signatures of the configuration and the manifest: minisign's formats, the keys the launcher
// trusts as the owner rotates them, and the caches checked like fresh copies.
#include "publication/publication_trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "publication/config.h"
#include "publication/manifest.h"
#include "publication/minisign.h"
#include "publication/trust_record.h"
#include "secret_key.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using ::testing::HasSubstr;

constexpr std::int64_t kMonday = 1'700'000'000;
constexpr std::int64_t kTuesday = kMonday + 86'400;
constexpr std::int64_t kWednesday = kTuesday + 86'400;

std::string signatureBy(const publish::SecretKey& key, std::string_view document, std::int64_t time) {
  return signatureFile(publish::signDocument(key, document, publish::defaultTrustedComment(time, "x")), "teste");
}

std::string refusalOf(const base::Result<CheckedPublication>& checked) {
  if (checked) return "";
  EXPECT_NE(base::errors::as<signatureError>(checked.error()), nullptr) << checked.error().message();
  return checked.error().message();
}

TEST(Minisign, ReadsWhatItWritesAndRefusesTheRest) {
  const auto key = publish::newSecretKey().value();
  const PublicKey publicKey = key.publicPart();
  EXPECT_EQ(parsePublicKeyFile(publicKeyFile(publicKey)).value(), publicKey);
  EXPECT_EQ(parsePublicKeyLine(publicKeyLine(publicKey)).value(), publicKey);
  const std::string signature = signatureBy(key, "doc", kMonday);
  EXPECT_EQ(signingTime(parseSignature(signature)->trustedComment), kMonday);
  std::string crlf;
  for (const char c : signature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_FALSE(verifySignature(publicKey, "doc", parseSignature(crlf).value()));

  const std::pair<std::string, std::string> unreadable[] = {
      {"", "esperadas 4 linhas"},
      {signature.substr(0, signature.find("trusted comment")), "esperadas 4 linhas"},
      {"untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n", "assinatura ilegível: 2 bytes, esperados 74"},
      {"untrusted comment: x\n" + std::string(99, 'A') + "=\ntrusted comment: y\nAAAA\n", "algoritmo"},
  };
  for (const auto& [text, want] : unreadable) EXPECT_THAT(parseSignature(text).error().message(), HasSubstr(want));
  EXPECT_THAT(parsePublicKeyLine("RWQ").error().message(), HasSubstr("chave pública ilegível: base64 inválido"));
}

// The fields of a trusted comment come in any order, as `minisign -S -t` may write them.
TEST(Minisign, ReadsTheTrustedCommentsTimes) {
  const struct {
    std::string comment;
    std::optional<std::int64_t> signedAt;
    std::optional<std::int64_t> expires;
    std::string expiresError;  // not empty: the expiry cannot be read
  } cases[] = {
      {"timestamp:12\tfile:x\thashed", 12, std::nullopt, ""},
      {"file:x\ttimestamp:12", 12, std::nullopt, ""},
      {"timestamp:12\texpires:99\tfile:x\thashed", 12, 99, ""},
      {"expires:99\tfile:x\ttimestamp:12", 12, 99, ""},
      {"timestamp:1\ttimestamp:2\texpires:5\texpires:6", 1, 5, ""},
      {"timestamp:12x", std::nullopt, std::nullopt, ""},
      {"timestamp:-12", std::nullopt, std::nullopt, ""},
      {"timestamp:", std::nullopt, std::nullopt, ""},
      {"timestamp 12\tnotexpires:5", std::nullopt, std::nullopt, ""},
      {"timestamp:12\texpires:amanhã", 12, std::nullopt, "o prazo da assinatura (expires:) é ilegível: \"amanh"},
      {"timestamp:12\texpires:", 12, std::nullopt, "o prazo da assinatura (expires:) é ilegível: \"\""},
      {"timestamp:12\texpires:99999999999999999999", 12, std::nullopt, "ilegível"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(signingTime(c.comment), c.signedAt);
    const auto expires = expiryTime(c.comment);
    if (c.expiresError.empty()) {
      ASSERT_TRUE(expires) << expires.error().message();
      EXPECT_EQ(*expires, c.expires);
    } else {
      ASSERT_FALSE(expires);
      EXPECT_THAT(expires.error().message(), HasSubstr(c.expiresError));
    }
  }
}

// The player's clock decides, unless it reads before the owner signed: then it is plainly wrong.
TEST(Minisign, ExpiryByThePlayersClock) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(kTuesday));
  const struct {
    std::string comment;
    std::string refusal;  // empty: valid
  } cases[] = {
      {base::Sprintf("timestamp:%d\texpires:%d", kMonday, kWednesday), ""},
      {base::Sprintf("timestamp:%d", kMonday), ""},
      {base::Sprintf("timestamp:%d\texpires:%d", kMonday, kTuesday), "a assinatura venceu em "},
      {base::Sprintf("timestamp:%d\texpires:%d\tfile:x", kMonday, kTuesday - 1),
       "avise o dono do servidor, que precisa assinar a publicação de novo"},
      {base::Sprintf("timestamp:%d\texpires:%d", kWednesday, kMonday), ""},
      {base::Sprintf("timestamp:%d\texpires:x", kMonday), "ilegível"},
  };
  for (const auto& c : cases) {
    const base::Error err = checkExpiry(c.comment, now);
    if (c.refusal.empty()) {
      EXPECT_FALSE(err) << c.comment << ": " << err.message();
    } else {
      EXPECT_THAT(err.message(), HasSubstr(c.refusal)) << c.comment;
    }
  }
}

// A configuration document that names `next` as the owner's next key (none: names none).
std::string namingConfig(const std::optional<PublicKey>& next, std::string_view extra = "") {
  std::string text = R"({"server": {"tailscaleIp": "100.64.0.1")" + std::string(extra) + "}";
  if (next) text += R"(, "nextPublicKey": ")" + publicKeyLine(*next) + "\"";
  return text + "}";
}

// A launcher's trust as the owner rotates keys: each publication is checked and accepted as a
// start would, and a fresh verifier on the same folder plays the next start.
class KeyRotation : public ::testing::Test {
 protected:
  // Checks and accepts a configuration signed by `key` that names `next`; gives the refusal.
  std::string acceptConfig(const publish::SecretKey& key, std::int64_t time,
                           const std::optional<PublicKey>& next = std::nullopt, std::string_view extra = "") {
    const std::string document = namingConfig(next, extra);
    const auto checked = verifier().check(Publication::PublicationConfig, document, signatureBy(key, document, time));
    if (!checked) return refusalOf(checked);
    EXPECT_FALSE(checked->accept(document, "", next ? publicKeyLine(*next) : ""));
    return "";
  }
  std::string acceptManifest(const publish::SecretKey& key, std::int64_t time) {
    const auto checked = verifier().check(Publication::PublicationManifest, "m", signatureBy(key, "m", time));
    if (!checked) return refusalOf(checked);
    EXPECT_FALSE(checked->accept("m", ""));
    return "";
  }
  // The next start: the record read afresh from the folder.
  void restart(PinMover mover = {}) { verifier_.emplace(pinned, trust.path(), std::move(mover)); }
  const PublicationVerifier& verifier() {
    if (!verifier_) restart();
    return *verifier_;
  }

  const publish::SecretKey first = publish::newSecretKey().value();
  const publish::SecretKey second = publish::newSecretKey().value();
  const publish::SecretKey third = publish::newSecretKey().value();
  const publish::SecretKey thief = publish::newSecretKey().value();
  PublicKey pinned = first.publicPart();
  const support::TempDir trust;
  std::optional<PublicationVerifier> verifier_;
};

// The owner names a next key, signs with it, and the launcher follows, at this start and the next;
// a new pinned key (a new launcher build after a lost key) starts the record afresh.
TEST_F(KeyRotation, FollowsTheOwnersNextKeyAcrossStarts) {
  EXPECT_THAT(acceptConfig(second, kMonday), HasSubstr("assinada por outra chave"));
  ASSERT_EQ(acceptConfig(first, kMonday, second.publicPart()), "");
  EXPECT_EQ(verifier().keys().next, second.publicPart());
  restart();
  EXPECT_EQ(verifier().keys().next, second.publicPart());
  // Both count until the next key signs something.
  EXPECT_EQ(acceptManifest(first, kMonday), "");
  ASSERT_EQ(acceptManifest(second, kTuesday), "");
  for (int start = 0; start < 2; ++start, restart()) {
    SCOPED_TRACE(start);
    const ProvenKeys keys = verifier().keys();
    EXPECT_EQ(keys.current, second.publicPart());
    EXPECT_EQ(keys.next, std::nullopt);
    EXPECT_EQ(verifier().loadRecord().ConfigTime, 0);  // what the old key signed counts no more
    EXPECT_EQ(verifier().loadRecord().ManifestTime, kTuesday);
    EXPECT_THAT(acceptConfig(first, kWednesday), HasSubstr("assinada por outra chave"));
    EXPECT_THAT(acceptManifest(second, kMonday), HasSubstr("a publicação recebida é mais antiga que a última aceita"));
  }

  pinned = third.publicPart();
  restart();
  EXPECT_EQ(acceptConfig(third, kMonday - 1), "");
  EXPECT_THAT(acceptConfig(second, kWednesday), HasSubstr("assinada por outra chave"));
}

// A thief of the key in force signs newer configurations that name no next key, or their own: the
// next key the owner named stays, and the owner's publication signed by it ends the change.
TEST_F(KeyRotation, TheKeyInForceCannotWithdrawTheNextKey) {
  ASSERT_EQ(acceptConfig(first, kMonday, second.publicPart()), "");
  ASSERT_EQ(acceptConfig(first, kTuesday), "");
  ASSERT_EQ(acceptConfig(first, kWednesday, thief.publicPart()), "");
  restart();
  EXPECT_EQ(verifier().keys().next, second.publicPart());
  EXPECT_THAT(acceptConfig(thief, kWednesday + 1), HasSubstr("assinada por outra chave"));
  ASSERT_EQ(acceptConfig(second, kMonday, third.publicPart()), "");  // its times start afresh
  restart();
  EXPECT_EQ(verifier().keys().current, second.publicPart());
  EXPECT_EQ(verifier().keys().next, third.publicPart());
  EXPECT_THAT(acceptConfig(first, kWednesday + 2), HasSubstr("assinada por outra chave"));
}

// Whatever is written in trust.json, only a chain of the owner's signatures from the pinned key
// names a key: a record edited to name the thief's key is read as far as its evidence holds.
TEST_F(KeyRotation, NoEditOfTheRecordNamesAKey) {
  ASSERT_EQ(acceptConfig(first, kMonday, second.publicPart()), "");
  ASSERT_EQ(acceptManifest(second, kTuesday), "");
  ASSERT_EQ(acceptConfig(second, kTuesday, third.publicPart()), "");
  const std::string record = base::readFile(trust.file("trust.json")).value();
  const TrustRecord original = base::json::decode<TrustRecord>(record).value();
  const std::string thiefLine = publicKeyLine(thief.publicPart());
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  const auto thiefNaming = [&](const publish::SecretKey& signer) {
    const std::string document = namingConfig(thief.publicPart());
    return evidenceOf(document, signatureBy(signer, document, kWednesday));
  };
  const struct {
    std::string name;
    std::function<std::string()> edit;
  } edits[] = {
      {"the pinned key replaced by the thief's", [&] { return replaced(record, publicKeyLine(pinned), thiefLine); }},
      {"the naming documents edited to name the thief's key",
       [&] {
         TrustRecord edited = original;
         const auto rename = [&](SignedDocument& evidence) {
           const auto bytes = base::base64Decode(evidence.Document).value();
           std::string document(bytes.begin(), bytes.end());
           for (const auto* key : {&second, &third}) {
             document = replaced(document, publicKeyLine(key->publicPart()), thiefLine);
           }
           evidence = evidenceOf(document, evidence.Signature);
         };
         rename(edited.KeyChanges[0].Naming);
         rename(*edited.NextKeyNaming);
         return base::json::encode(edited);
       }},
      {"the pending naming replaced by the thief's own",
       [&] {
         TrustRecord edited = original;
         edited.NextKeyNaming = thiefNaming(thief);
         return base::json::encode(edited);
       }},
      {"a change's naming replaced by one the thief signed",
       [&] {
         TrustRecord edited = original;
         edited.KeyChanges[0].Naming = thiefNaming(thief);
         return base::json::encode(edited);
       }},
      {"a change's first signature replaced by the thief's",
       [&] {
         TrustRecord edited = original;
         edited.KeyChanges[0].FirstSignature = signatureBy(thief, "x", kWednesday);
         return base::json::encode(edited);
       }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    trust.write("trust.json", edit());
    restart();
    const ProvenKeys keys = verifier().keys();
    EXPECT_NE(keys.current, thief.publicPart());
    EXPECT_NE(keys.next, thief.publicPart());
    EXPECT_THAT(acceptConfig(thief, kWednesday + 1), HasSubstr("assinada por outra chave"));
  }
  trust.write("trust.json", record);
  restart();
  EXPECT_EQ(verifier().keys().current, second.publicPart());
  EXPECT_EQ(verifier().keys().next, third.publicPart());
}

// Where the pin can move, the change of key moves it and the record starts from the new pin; where
// moving fails, the record keeps the evidence instead.
TEST_F(KeyRotation, AChangeOfKeyMovesThePin) {
  std::vector<PublicKey> moves;
  base::Error moveFails;
  restart([&](const PublicKey& key) {
    moves.push_back(key);
    return moveFails;
  });
  ASSERT_EQ(acceptConfig(first, kMonday, second.publicPart()), "");
  ASSERT_EQ(acceptManifest(second, kTuesday), "");
  EXPECT_EQ(moves, std::vector<PublicKey>{second.publicPart()});
  TrustRecord record = base::json::decode<TrustRecord>(base::readFile(trust.file("trust.json")).value()).value();
  EXPECT_EQ(record.PinnedKey, publicKeyLine(second.publicPart()));
  EXPECT_EQ(record.KeyChanges.size(), 0u);
  pinned = second.publicPart();
  restart();
  EXPECT_EQ(verifier().loadRecord().ManifestTime, kTuesday);

  moveFails = base::errors::New("somente leitura");
  restart([&](const PublicKey& key) {
    moves.push_back(key);
    return moveFails;
  });
  ASSERT_EQ(acceptConfig(second, kTuesday, third.publicPart()), "");
  ASSERT_EQ(acceptManifest(third, kWednesday), "");
  EXPECT_EQ(moves.back(), third.publicPart());
  record = base::json::decode<TrustRecord>(base::readFile(trust.file("trust.json")).value()).value();
  EXPECT_EQ(record.PinnedKey, publicKeyLine(second.publicPart()));
  EXPECT_EQ(record.KeyChanges.size(), 1u);
  restart();
  EXPECT_EQ(verifier().keys().current, third.publicPart());
}

TEST(PublicationVerifier, ANextKeyThatCannotBeReadRefusesTheConfiguration) {
  const auto owner = publish::newSecretKey().value();
  const support::TempDir state;
  const PublicationVerifier verifier(owner.publicPart(), state.path());
  const auto naming = verifier.check(Publication::PublicationConfig, "doc", signatureBy(owner, "doc", kMonday));
  ASSERT_TRUE(naming);
  EXPECT_THAT(naming->accept("doc", "", "RWQ").message(), HasSubstr("nextPublicKey: chave pública ilegível"));
}

// A start that meets the publication it accepted before skips its verification; nothing but the
// very same bytes may pass that way.
TEST(PublicationVerifier, APublicationMetAgainIsKnownByAllItsBytes) {
  const auto owner = publish::newSecretKey().value();
  const support::TempDir state;
  const PublicationVerifier verifier(owner.publicPart(), state.path());
  const std::string signature = signatureBy(owner, "doc", kMonday);
  const auto accepted = verifier.check(Publication::PublicationManifest, "doc", signature);
  ASSERT_TRUE(accepted);
  ASSERT_FALSE(accepted->accept("doc", state.file("manifest-cache.json")));
  ASSERT_NE(verifier.loadRecord().ManifestSeal, "");

  EXPECT_TRUE(verifier.check(Publication::PublicationManifest, "doc", signature));
  std::string otherComment = signature;
  otherComment.replace(otherComment.find("file:x"), 6, "file:y");
  const struct {
    std::string document, signature, reason;
  } refused[] = {
      {"dod", signature, "a assinatura não confere com o arquivo"},
      {"doc", otherComment, "o comentário confiável da assinatura foi adulterado"},
  };
  for (const auto& [document, signatureText, reason] : refused) {
    EXPECT_THAT(refusalOf(verifier.check(Publication::PublicationManifest, document, signatureText)),
                HasSubstr(reason));
  }
}

// The record is written last: a publication it says was met before is in the cache with its
// signature, so a start that meets it again writes only what went missing or was cut since, and a
// publication that could not be kept is not sealed.
TEST(PublicationVerifier, APublicationIsKeptBeforeItIsRecorded) {
  const auto owner = publish::newSecretKey().value();
  const support::TempDir state;
  const PublicationVerifier verifier(owner.publicPart(), state.path());
  const std::string cache = state.file("manifest-cache.json");
  const std::string signature = signatureBy(owner, "doc", kMonday);
  const auto acceptAgain = [&] {
    const auto checked = verifier.check(Publication::PublicationManifest, "doc", signature);
    ASSERT_TRUE(checked);
    ASSERT_FALSE(checked->accept("doc", cache));
  };
  acceptAgain();
  const std::string seal = verifier.loadRecord().ManifestSeal;
  ASSERT_NE(seal, "");
  const struct {
    std::string name;
    std::function<void()> damage;
  } damages[] = {
      {"the signature removed", [&] { std::filesystem::remove(base::fsPath(cache + ".minisig")); }},
      {"the document cut", [&] { state.write("manifest-cache.json", "do"); }},
      {"the signature cut", [&] { state.write("manifest-cache.json.minisig", signature.substr(1)); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    damage();
    acceptAgain();
    EXPECT_EQ(base::readFile(cache).value_or(""), "doc");
    EXPECT_EQ(base::readFile(cache + ".minisig").value_or(""), signature);
  }

  // A newer publication whose copies cannot be written: its time counts, its seal does not.
  const std::string newer = signatureBy(owner, "doc2", kTuesday);
  const auto checked = verifier.check(Publication::PublicationManifest, "doc2", newer);
  ASSERT_TRUE(checked);
  const std::string blocked = state.write("arquivo", "") + "/manifest-cache.json";  // a file where a folder must be
  ASSERT_FALSE(checked->accept("doc2", blocked));
  EXPECT_EQ(verifier.loadRecord().ManifestTime, kTuesday);
  EXPECT_EQ(verifier.loadRecord().ManifestSeal, seal);
}

class SignedLoadTest : public ::testing::Test {
 protected:
  static std::string configDocument(std::string_view ip) {
    return std::string(R"({"server": {"tailscaleIp": ")") + std::string(ip) +
           R"("}, "tailscale": {"authKey": "tskey-auth-abc"},
      "lintwax": {"PortRewrites": [{"FromPort": 1, "ToPort": 1, "ToAddr": "100.64.0.1"}]}})";
  }
  // Publishes a document as a file with its signature beside it; no signature when `signature` is
  // empty.
  std::string publish(const std::string& name, std::string_view document, std::string_view signature) {
    const std::string path = files.write(name, document);
    std::filesystem::remove(base::fsPath(path + ".minisig"));
    if (!signature.empty()) files.write(name + ".minisig", signature);
    return path;
  }
  base::Result<LoadedConfig> loadConfigFrom(const std::string& source) {
    return loadConfig(
        base::Context::background(), source, state.path(), [](std::string_view) {}, kConfigFetchLimits, &verifier);
  }

  const publish::SecretKey owner = publish::newSecretKey().value();
  support::TempDir files;
  support::TempDir state;
  PublicationVerifier verifier{owner.publicPart(), state.path()};
};

TEST_F(SignedLoadTest, TheCacheServesOnlyWithItsSignature) {
  const std::string good = configDocument("100.64.0.7");
  const std::string source = publish("tavuro.json", good, signatureBy(owner, good, kTuesday));
  ASSERT_TRUE(loadConfigFrom(source));
  EXPECT_EQ(base::readFile(state.file("config-cache.json.minisig")).value(), signatureBy(owner, good, kTuesday));

  // Unsigned, older, or tampered with: the signed copy in the cache serves.
  const std::string evil = configDocument("100.64.0.66");
  const std::pair<std::string, std::string> refused[] = {
      {"", "sem assinatura"},
      {signatureBy(owner, evil, kMonday), "a publicação recebida é mais antiga que a última aceita"},
      {signatureBy(owner, good, kWednesday), "a assinatura não confere com o arquivo"},
  };
  for (const auto& [signature, reason] : refused) {
    publish("tavuro.json", evil, signature);
    const auto loaded = loadConfigFrom(source);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_TRUE(loaded->fromCache);
    EXPECT_EQ(loaded->config.Server.TailscaleIP, "100.64.0.7");
    EXPECT_THAT(loaded->fallbackReason.message(), HasSubstr(reason));
  }

  // A cache changed on disk counts no more than a document changed on the host.
  state.write("config-cache.json", evil);
  const auto loaded = loadConfigFrom(source);
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().message(), HasSubstr("; cache inválido: a assinatura não confere com o arquivo"));
  EXPECT_TRUE(base::errors::as<configError>(loaded.error())->invalid);
  EXPECT_NE(base::errors::as<signatureError>(loaded.error()), nullptr);

  // The manifest's cache the same way.
  const std::string manifest = R"({"files": [{"path": "a", "size": 1, "sha256": ")" + std::string(64, '0') + R"("}]})";
  const std::string manifestSource = publish("manifest.json", manifest, signatureBy(owner, manifest, kTuesday));
  const auto discard = [](std::string_view) {};
  ASSERT_TRUE(loadManifest(base::Context::background(), manifestSource, state.path(), discard, &verifier));
  // Met again, it is not kept again: the copy it was read from goes, the cache stays as it was.
  ASSERT_TRUE(loadManifest(base::Context::background(), manifestSource, state.path(), discard, &verifier));
  EXPECT_EQ(base::readFile(state.file("manifest-cache.json")).value_or(""), manifest);
  EXPECT_EQ(base::replaceTempsOf(state.file("manifest-cache.json")), std::vector<std::string>{});
  publish("manifest.json", manifest, "");
  EXPECT_TRUE(loadManifest(base::Context::background(), manifestSource, state.path(), discard, &verifier));
  state.write("manifest-cache.json.minisig", signatureBy(owner, "outro", kTuesday));
  const auto refusedManifest =
      loadManifest(base::Context::background(), manifestSource, state.path(), discard, &verifier);
  ASSERT_FALSE(refusedManifest);
  EXPECT_THAT(refusedManifest.error().message(), HasSubstr("sem assinatura"));
}

// An expiry is checked at every start, the cached copy's too; a signature still valid passes.
TEST_F(SignedLoadTest, AnExpiredPublicationIsRefusedFreshOrCached) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t signedAt = now - 10 * 86'400;
  const auto signedUntil = [&](std::string_view document, std::int64_t time, std::int64_t expires) {
    return signatureFile(publish::signDocument(owner, document, publish::defaultTrustedComment(time, "x", expires)),
                         "teste");
  };
  const std::string good = configDocument("100.64.0.7");
  const std::string source = publish("tavuro.json", good, signedUntil(good, signedAt, now + 86'400));
  const auto accepted = loadConfigFrom(source);
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_FALSE(accepted->fromCache);

  // A newer publication, but expired: the cached one serves.
  const std::string replayed = configDocument("100.64.0.66");
  publish("tavuro.json", replayed, signedUntil(replayed, signedAt + 1, now - 3600));
  const auto fallback = loadConfigFrom(source);
  ASSERT_TRUE(fallback) << fallback.error().message();
  EXPECT_TRUE(fallback->fromCache);
  EXPECT_EQ(fallback->config.Server.TailscaleIP, "100.64.0.7");
  EXPECT_THAT(fallback->fallbackReason.message(), HasSubstr("a assinatura venceu em "));

  // The cached copy expired too: nothing serves.
  state.write("config-cache.json.minisig", signedUntil(good, signedAt, now - 60));
  const auto refused = loadConfigFrom(source);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr("; cache inválido: a assinatura venceu em "));
  EXPECT_NE(base::errors::as<signatureError>(refused.error()), nullptr);
}

TEST(SignatureSource, BesideTheFileBeforeAnyQuery) {
  EXPECT_EQ(signatureSource("https://h/t.json"), "https://h/t.json.minisig");
  EXPECT_EQ(signatureSource("https://h/t.json?v=2#x"), "https://h/t.json.minisig?v=2#x");
  EXPECT_EQ(signatureSource("C:\\pub\\t.json"), "C:\\pub\\t.json.minisig");
}

}  // namespace
}  // namespace launcher
