// Signatures of the configuration and the manifest: minisign's formats, the keys the launcher
// trusts as the owner rotates them, and the caches checked like fresh copies.
#include "publication/publication_trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/format.h"
#include "publication/config.h"
#include "publication/manifest.h"
#include "publication/minisign.h"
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

// The owner names a next key, signs with it, and the launcher follows; a new pinned key (a new
// launcher build after a lost key) starts the record afresh.
TEST(PublicationVerifier, FollowsTheOwnersNextKey) {
  const auto first = publish::newSecretKey().value();
  const auto next = publish::newSecretKey().value();
  const auto replacement = publish::newSecretKey().value();
  const support::TempDir state;
  const PublicationVerifier verifier(first.publicPart(), state.path());
  const auto check = [&](Publication kind, const publish::SecretKey& key, std::int64_t time) {
    return verifier.check(kind, "doc", signatureBy(key, "doc", time));
  };
  const std::string nextLine = publicKeyLine(next.publicPart());

  EXPECT_THAT(refusalOf(check(Publication::PublicationConfig, next, kMonday)), HasSubstr("assinada por outra chave"));
  const auto naming = check(Publication::PublicationConfig, first, kMonday);
  ASSERT_TRUE(naming);
  ASSERT_FALSE(naming->accept("doc", "", nextLine));
  EXPECT_EQ(verifier.loadRecord().NextKey, nextLine);
  // Both count until the next key signs something.
  EXPECT_TRUE(check(Publication::PublicationManifest, first, kMonday));
  const auto moving = check(Publication::PublicationManifest, next, kTuesday);
  ASSERT_TRUE(moving);
  ASSERT_FALSE(moving->accept("doc", ""));
  const TrustRecord moved = verifier.loadRecord();
  EXPECT_EQ(moved.CurrentKey, nextLine);
  EXPECT_EQ(moved.NextKey, "");
  EXPECT_EQ(moved.ConfigTime, 0);  // what the old key signed counts no more
  EXPECT_EQ(moved.ManifestTime, kTuesday);
  EXPECT_THAT(refusalOf(check(Publication::PublicationConfig, first, kWednesday)),
              HasSubstr("assinada por outra chave"));
  EXPECT_THAT(refusalOf(check(Publication::PublicationManifest, next, kMonday)),
              HasSubstr("a publicação recebida é mais antiga que a última aceita"));
  EXPECT_TRUE(check(Publication::PublicationManifest, next, kTuesday));  // the same publication again

  const PublicationVerifier rebuilt(replacement.publicPart(), state.path());
  EXPECT_TRUE(rebuilt.check(Publication::PublicationConfig, "doc", signatureBy(replacement, "doc", kMonday - 1)));
  EXPECT_FALSE(rebuilt.check(Publication::PublicationConfig, "doc", signatureBy(next, "doc", kWednesday)));

  // A next key that cannot be read refuses the configuration that names it.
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
