// sign: the expiry it writes into each signature, and the manifest's digest it writes into a
// configuration whose manifest is a local file, with the rest of the owner's text kept as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/files.h"
#include "base/format.h"
#include "key_commands.h"
#include "manifest_binding.h"
#include "publication/client_fixture.h"
#include "publication/minisign.h"
#include "secret_key.h"
#include "support/temp_dir.h"

namespace publish {
namespace {

using launcher::testing::sha256Hex;
using ::testing::HasSubstr;

AskPassword noPassword() {
  return [](std::string_view) { return base::Result<std::string>(std::string()); };
}

// A key pair without a password in `dir`: the secret key file's path and the public key.
std::pair<std::string, launcher::PublicKey> ownerKey(const support::TempDir& dir) {
  const SecretKey key = newSecretKey().value();
  return {dir.write("dono.key", secretKeyFileText(key, std::nullopt).value()), key.publicPart()};
}

launcher::Signature signatureOf(const std::string& path) {
  return launcher::parseSignature(base::readFile(path + ".minisig").value_or("")).value();
}

// A path as a JSON text holds it.
std::string jsonPath(std::string path) {
  for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) path.insert(at, "\\");
  return path;
}

TEST(SignCommand, WritesTheExpiryItIsGiven) {
  const support::TempDir dir;
  const auto [keyPath, publicKey] = ownerKey(dir);
  const std::string document = dir.write("tavuro.json", "{}");
  const struct {
    std::vector<std::string> valid;
    std::optional<std::int64_t> lasts;  // seconds from the signing time; none: no expiry
  } cases[] = {
      {{}, 90 * 86'400},
      {{"--valid", "36h"}, 36 * 3600},
      {{"--valid=1h30m"}, 5400},
      {{"--valid", "400d"}, 400 * 86'400},
      {{"--valid", "never"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--key", keyPath, document};
    args.insert(args.end(), c.valid.begin(), c.valid.end());
    const CommandResult result = signFiles(args, noPassword());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.lasts ? ", vale até " : ", sem prazo)"));
    const launcher::Signature signature = signatureOf(document);
    EXPECT_FALSE(launcher::verifySignature(publicKey, "{}", signature));
    const auto signedAt = launcher::signingTime(signature.trustedComment);
    ASSERT_TRUE(signedAt) << signature.trustedComment;
    const auto expires = launcher::expiryTime(signature.trustedComment).value();
    EXPECT_EQ(expires ? std::optional<std::int64_t>(*expires - *signedAt) : std::nullopt, c.lasts)
        << signature.trustedComment;
    EXPECT_TRUE(signature.trustedComment.ends_with("\tfile:tavuro.json\thashed")) << signature.trustedComment;
  }
  for (const std::string valid : {"0d", "d", "-1h", "0s", "nunca", "90 d", "100001d"}) {
    const CommandResult refused =
        signFiles(std::vector<std::string>{"--key", keyPath, "--valid", valid, document}, noPassword());
    EXPECT_EQ(refused.status, 2) << valid;
    EXPECT_THAT(refused.err, HasSubstr("use dias (90d), uma duração (36h) ou never")) << valid;
  }
}

// The member's value replaced where it stands, or the member added after "manifestUrl" in its
// layout; everything else as the owner wrote it.
TEST(ManifestBinding, ChangesOnlyTheMember) {
  const launcher::Sha256Hex digest(std::string(64, 'c'));
  const std::string set = "\"" + std::string(64, 'c') + "\"";
  const struct {
    std::string name;
    std::string config;
    std::string want;  // empty: refused
    std::string refusal;
  } cases[] = {
      {"one line", R"({"client": {"manifestUrl": "m.json"}, "x": 1})",
       R"({"client": {"manifestUrl": "m.json", "manifestSha256": )" + set + R"(}, "x": 1})", ""},
      {"lines of their own, before another member",
       "{\n  \"client\": {\n    \"manifestUrl\": \"m.json\",\n    \"baseUrl\": \"b/\"\n  }\n}\n",
       "{\n  \"client\": {\n    \"manifestUrl\": \"m.json\",\n    \"manifestSha256\": " + set +
           ",\n    \"baseUrl\": \"b/\"\n  }\n}\n",
       ""},
      {"replaced in the case it is written in",
       R"({"Client": {"manifestUrl": "m", "ManifestSHA256": "velho",   "x": [1, {"y": "}"}]}})",
       R"({"Client": {"manifestUrl": "m", "ManifestSHA256": )" + set + R"(,   "x": [1, {"y": "}"}]}})", ""},
      {"after quotes, braces and escapes in other members",
       R"({"news": [{"body": "a \"}\" b \\"}], "//": {"client": 1}, "client": {"manifestUrl": "m"}})",
       R"({"news": [{"body": "a \"}\" b \\"}], "//": {"client": 1}, "client": {"manifestUrl": "m", "manifestSha256": )" +
           set + "}}",
       ""},
      {"the last of two client blocks, the one that counts",
       R"({"client": {"manifestUrl": "a"}, "client": {"manifestUrl": "b"}})",
       R"({"client": {"manifestUrl": "a"}, "client": {"manifestUrl": "b", "manifestSha256": )" + set + "}}", ""},
      {"no client block", R"({"server": {}})", "", "a configuração não tem o bloco \"client\""},
      {"no manifestUrl", R"({"client": {"version": "1"}})", "", "o bloco \"client\" não tem \"manifestUrl\""},
      {"not a configuration", "[1]", "", "a configuração não pôde ser lida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto edited = withManifestDigest(c.config, digest);
    if (c.want.empty()) {
      ASSERT_FALSE(edited);
      EXPECT_THAT(edited.error().message(), HasSubstr(c.refusal));
    } else {
      ASSERT_TRUE(edited) << edited.error().message();
      EXPECT_EQ(*edited, c.want);
    }
  }
}

// The digest of the manifest file it names goes into the configuration, which is then signed as
// it now reads; a manifest that is a URL is left for `manifest --config`.
TEST(SignCommand, BindsALocalManifestBeforeSigning) {
  const support::TempDir dir;
  const auto [keyPath, publicKey] = ownerKey(dir);
  const std::string manifest = dir.write("cliente/manifest.json", R"({"files": []})");
  const std::string before = base::Sprintf(
      "{\n  \"//\": \"a nota do dono\",\n  \"client\": {\n    \"version\": \"1.4\",\n    \"manifestUrl\": \"%s\",\n"
      "    \"futuro\": true\n  }\n}\n",
      jsonPath(manifest));
  const std::string config = dir.write("tavuro.json", before);
  const auto bound = [&](std::string_view content) {
    std::string text = before;
    const std::string after = "\"manifestUrl\": \"" + jsonPath(manifest) + "\"";
    text.insert(text.find(after) + after.size(), ",\n    \"manifestSha256\": \"" + sha256Hex(content) + "\"");
    return text;
  };
  const auto sign = [&](const std::string& path) {
    return signFiles(std::vector<std::string>{"--key", keyPath, path}, noPassword());
  };

  CommandResult result = sign(config);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(base::readFile(config).value_or(""), bound(R"({"files": []})"));
  EXPECT_THAT(result.out, HasSubstr("client.manifestSha256 de " + config + ": " + sha256Hex(R"({"files": []})")));
  EXPECT_FALSE(launcher::verifySignature(publicKey, bound(R"({"files": []})"), signatureOf(config)));

  // A new manifest: the value is replaced in place.
  dir.write("cliente/manifest.json", R"({"files": [1]})");
  result = sign(config);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(base::readFile(config).value_or(""), bound(R"({"files": [1]})"));
  result = sign(config);
  EXPECT_THAT(result.out, HasSubstr("já confere"));
  EXPECT_EQ(base::readFile(config).value_or(""), bound(R"({"files": [1]})"));

  // The manifest itself, and a configuration whose manifest is a URL, are signed as they are.
  const std::string remote =
      dir.write("remoto.json", R"({"client": {"manifestUrl": "https://tavuro.example.org/m.json"}})");
  result = signFiles(std::vector<std::string>{"--key", keyPath, manifest, remote}, noPassword());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(base::readFile(manifest).value_or(""), R"({"files": [1]})");
  EXPECT_EQ(base::readFile(remote).value_or(""), R"({"client": {"manifestUrl": "https://tavuro.example.org/m.json"}})");
  EXPECT_EQ(result.err, "aviso: " + remote +
                            " não prende o manifesto (client.manifestSha256), que é uma URL; preencha-o com "
                            "tavuro-publish manifest PASTA -o MANIFESTO --config " +
                            remote + "\n");

  // A manifest that is not there: nothing signed.
  const std::string missing = dir.write("sem-manifesto.json", R"({"client": {"manifestUrl": "nao-existe.json"}})");
  result = sign(missing);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr(missing + ": client.manifestUrl: "));
  EXPECT_FALSE(base::readFile(missing + ".minisig"));
}

}  // namespace
}  // namespace publish
