#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "base/format.h"
#include "check_manifest.h"
#include "diff_manifests.h"
#include "launcher/manifest.h"
#include "make_manifest.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "sys/crypto.h"
#include "base/hex.h"

namespace publish {
namespace {

std::string sha256Hex(std::string_view content) {
  sys::Sha256 hash;
  hash.update(content);
  const auto digest = hash.finish();
  return base::hexEncode(digest);
}

CommandResult manifest(std::vector<std::string> args) { return makeManifest(args); }
CommandResult check(std::vector<std::string> args) { return checkManifest(args); }

TEST(ManifestCommand, ListsEveryFileWithSizeAndHash) {
  support::TempDir dir;
  const std::string pub = dir.file("pub");
  const std::map<std::string, std::string> files = {
      {"Kelvaran.exe", std::string(300000, 'k')},
      {"data/b.pak", "bee"},
      {"data/A.pak", ""},
      {"dir com espaço/ação.pak", "ç"},
  };
  for (const auto& [path, content] : files) dir.write("pub/" + path, content);
  dir.write("pub/data/half.pak.part", "left over");
  const std::string out = base::joinPath(pub, "manifest.json");

  for (const auto& args : {std::vector<std::string>{pub, "--version", "1.2"},
                           std::vector<std::string>{pub, "--version", "1.2", "-o", out}}) {
    // The output file itself is never listed, not even the one an earlier run left.
    if (args.size() > 3) dir.write("pub/manifest.json", "an older manifest");
    const CommandResult result = manifest(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = args.size() == 3 ? result.out : base::readFile(out).value_or("");
    EXPECT_TRUE(text.starts_with("{\n  \"version\": \"1.2\",\n  \"totalBytes\": 300005,\n")) << text;
    auto decoded = base::json::decode<launcher::Manifest>(text);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(launcher::validateManifest(*decoded));
    std::vector<std::string> paths;
    for (const auto& file : decoded->Files) {
      paths.push_back(file.Path);
      EXPECT_EQ(file.Size, static_cast<std::int64_t>(files.at(file.Path).size())) << file.Path;
      EXPECT_EQ(file.SHA256, sha256Hex(files.at(file.Path))) << file.Path;
    }
    // Byte order: capitals before small letters, "/" before letters.
    EXPECT_EQ(paths, (std::vector<std::string>{"Kelvaran.exe", "data/A.pak", "data/b.pak", "dir com espaço/ação.pak"}));
  }
  EXPECT_EQ(check({out}).out, "manifesto ok: 4 arquivo(s), 300005 bytes\n");
}

TEST(ManifestCommand, RefusesWhatTheLauncherWouldRefuse) {
  if (std::filesystem::path::preferred_separator == '\\') {
    GTEST_SKIP() << "Windows cannot hold such a file: \"aux.txt\" names the AUX device there";
  }
  support::TempDir dir;
  dir.write("pub/ok.pak", "x");
  dir.write("pub/data/aux.txt", "x");
  const CommandResult refused = manifest({dir.file("pub")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "caminho inválido no manifesto: \"data/aux.txt\"\n");
  EXPECT_EQ(refused.out, "");
}

// "x.pak.PART" is not skipped as a left-over part file, but on Windows it is the file the download
// of x.pak writes to: the launcher would refuse such a manifest, so it is never published.
TEST(ManifestCommand, RefusesAFileBesideItsPartFileName) {
  support::TempDir dir;
  dir.write("pub/data/x.pak", "x");
  dir.write("pub/data/x.pak.PART", "x");
  const CommandResult refused = manifest({dir.file("pub")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "caminho inválido no manifesto: \"data/x.pak.PART\"\n");
  EXPECT_EQ(refused.out, "");
}

TEST(ManifestCommand, EmptyOrMissingFolder) {
  support::TempDir empty;
  EXPECT_EQ(manifest({empty.path()}).err, "manifesto vazio\n");
  EXPECT_EQ(manifest({empty.file("missing")}).status, 1);
  EXPECT_EQ(manifest({}).status, 2);
}

TEST(CheckManifestCommand, Texts) {
  auto server = support::HttpServer::start();
  ASSERT_TRUE(server);
  const std::string good = R"({"files": [{"path": "a", "size": 3, "sha256": ")" + sha256Hex("abc") +
                           R"("}, {"path": "b", "size": 4, "sha256": ")" + sha256Hex("abcd") + R"("}]})";
  (*server)->serveBlob("/m.json", good);
  (*server)->serveBlob("/empty.json", R"({"files": []})");
  (*server)->serveBlob("/dup.json", R"({"files": [{"path": "a", "size": 1, "sha256": ")" + sha256Hex("a") +
                                        R"("}, {"path": "a", "size": 1, "sha256": ")" + sha256Hex("a") + R"("}]})");
  (*server)->route("/gone.json", {.status = 404});
  struct Case {
    std::string source;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {(*server)->url("/m.json"), 0, "manifesto ok: 2 arquivo(s), 7 bytes\n", ""},
      {(*server)->url("/empty.json"), 1, "", "manifesto vazio\n"},
      {(*server)->url("/dup.json"), 1, "", "caminho duplicado no manifesto: \"a\"\n"},
      {(*server)->url("/gone.json"), 1, "", "HTTP 404\n"},
  };
  for (const auto& c : cases) {
    const CommandResult result = check({c.source});
    EXPECT_EQ(result.status, c.status) << c.source;
    EXPECT_EQ(result.out, c.out) << c.source;
    EXPECT_EQ(result.err, c.err) << c.source;
  }
  EXPECT_EQ(check({}).status, 2);
}

// What a player at the old manifest fetches: new paths and changed hashes, in the new manifest's
// order; what the new one drops is listed, not counted.
TEST(DiffCommand, ListsWhatAPlayerDownloads) {
  support::TempDir dir;
  const auto entry = [](std::string_view path, std::string_view content) {
    return base::Sprintf(R"({"path": "%s", "size": %d, "sha256": "%s"})", path, content.size(), sha256Hex(content));
  };
  const std::string before = dir.write(
      "old.json", "{\"files\": [" + entry("a", "abc") + ", " + entry("b", "bb") + ", " + entry("c", "c") + "]}");
  const std::string after = dir.write(
      "new.json", "{\"files\": [" + entry("d", "dddd") + ", " + entry("b", "BB") + ", " + entry("a", "abc") + "]}");
  const CommandResult result = diffManifests(std::vector<std::string>{before, after});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "+ d (4 bytes)\n"
            "~ b (2 bytes)\n"
            "- c\n"
            "novos: 1 arquivo(s), 4 bytes\n"
            "alterados: 1 arquivo(s), 2 bytes\n"
            "removidos: 1 arquivo(s) (o launcher não os apaga)\n"
            "a baixar: 2 arquivo(s), 6 bytes de 9 bytes do cliente\n");

  const std::string empty = dir.write("empty.json", R"({"files": []})");
  const CommandResult unusable = diffManifests(std::vector<std::string>{before, empty});
  EXPECT_EQ(unusable.status, 1);
  EXPECT_EQ(unusable.err, empty + ": manifesto vazio\n");
  EXPECT_EQ(diffManifests(std::vector<std::string>{before}).status, 2);
}

}  // namespace
}  // namespace publish
