#include <gtest/gtest.h>

#include <filesystem>
#include <ranges>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"
#include "base/json.h"
#include "check_manifest.h"
#include "diff_manifests.h"
#include "filesync/game_folder.h"
#include "make_manifest.h"
#include "publication/client_fixture.h"
#include "publication/manifest.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace publish {
namespace {

using launcher::testing::sha256Hex;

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
  // Left over by an interrupted download and by interrupted whole-file writes of both platforms.
  dir.write("pub/data/half.pak.part", "left over");
  dir.write("pub/lintwax.json.tmp-Ab12cZ", "left over");
  dir.write("pub/data/x.json.tmp-4242-7", "left over");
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

// Run over an installed folder: what the launcher keeps there stays out, and standard error says
// what was left out and why, the router's folder once.
TEST(ManifestCommand, LeavesTheLaunchersOwnFilesOut) {
  support::TempDir dir;
  for (const std::string path : {"Kelvaran.exe", "data/x.pak", "data/x.pak.part", "launcher.exe", "launcher.log",
                                 "launcher-crash.log", "lintwax.json", "tavuro-net/tavuro-net.json",
                                 "tavuro-net/tailscale/hostname.txt", "tavuro-net/tailscale/config-cache.json"}) {
    dir.write("jogo/" + path, path);
  }
  const CommandResult result = manifest({dir.file("jogo")});
  ASSERT_EQ(result.status, 0) << result.err;
  auto decoded = base::json::decode<launcher::Manifest>(result.out);
  ASSERT_TRUE(decoded);
  std::vector<std::string> paths;
  for (const auto& file : decoded->Files) paths.push_back(file.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Kelvaran.exe", "data/x.pak"}));
  EXPECT_EQ(result.err,
            "fora do manifesto: data/x.pak.part (download incompleto)\n"
            "fora do manifesto: launcher-crash.log (do próprio launcher)\n"
            "fora do manifesto: launcher.exe (do próprio launcher)\n"
            "fora do manifesto: launcher.log (do próprio launcher)\n"
            "fora do manifesto: lintwax.json (do próprio launcher)\n"
            "fora do manifesto: tavuro-net/ (do próprio launcher)\n");
}

// Names that would jam a sync or land on one file on Windows, where letter case is ignored beyond
// ASCII too. The launcher's validation and the manifest command refuse them alike; the paths are
// listed in byte order, the order in which the command finds them.
TEST(ManifestNames, RefusedAlikeByValidationAndTheManifestCommand) {
  struct Case {
    std::vector<std::string> paths;
    std::string refused;  // empty: accepted
  } cases[] = {
      // Where a part file goes: the entry in its way is named. (The command leaves files that
      // end in ".part" itself out, as leftovers of downloads; these end otherwise.)
      {{"x", "x.part/y"}, "x.part/y"},
      {{"data/x.pak", "data/x.pak.PART"}, "data/x.pak.PART"},
      {{"\u00c9", "\u00e9.Part"}, "\u00e9.Part"},
      {{"D/X.PART", "d/x"}, "D/X.PART"},
      // One file, or a file and a folder, for Windows.
      {{"A", "a"}, "a"},
      {{"A\u00c7\u00c3O.PAK", "A\u00e7\u00e3o.pak"}, "A\u00e7\u00e3o.pak"},
      {{"A/b", "a/b"}, "a/b"},
      {{"x", "x/y"}, "x/y"},
      {{"X/y", "x"}, "x"},
      // Devices, whatever the extension.
      {{"data/aux.txt", "ok.pak"}, "data/aux.txt"},
      {{"COM\u00b9"}, "COM\u00b9"},
      {{"lpt\u00b2.dat"}, "lpt\u00b2.dat"},
      {{"CONIN$"}, "CONIN$"},
      {{"d/conout$.log"}, "d/conout$.log"},
      // Near misses.
      {{"A/b", "a/c"}, ""},
      {{"x", "x.partes", "y.part"}, ""},
      {{"\u00c9.part.part", "\u00e9"}, ""},
      {{"com\u00b9x", "conin"}, ""},
  };
  for (const Case& c : cases) {
    const std::string want = c.refused.empty() ? "" : base::Sprintf("caminho inválido no manifesto: %q", c.refused);
    launcher::Manifest listed;
    for (const std::string& path : c.paths) listed.Files.push_back({path, 1, std::string(64, 'a')});
    EXPECT_EQ(launcher::validateManifest(listed).message(), want) << c.paths.front();

    // The command's half needs every name as a file of its own, which Windows may not allow.
    support::TempDir dir;
    std::size_t held = 0;
    for (const std::string& path : c.paths) {
      const std::string file = dir.file("pub/" + path);
      const std::string folder = base::pathText(base::fsPath(file).parent_path());
      if (!base::makeDirs(folder, launcher::kGameFolderPerms) && !base::writeFile(file, "x", base::kPublicFile)) ++held;
    }
    std::error_code code;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base::fsPath(dir.file("pub")), code)) {
      if (entry.is_regular_file()) ++files;
    }
    if (held != c.paths.size() || files != c.paths.size()) continue;
    const CommandResult made = manifest({dir.file("pub")});
    EXPECT_EQ(made.status, want.empty() ? 0 : 1) << c.paths.front();
    // Names such as "y.part" are left out as download leftovers, which the command says too.
    std::string refusal;
    for (const std::string_view line : std::views::split(made.err, '\n') | std::views::transform([](auto r) {
                                         return std::string_view(r.begin(), r.end());
                                       })) {
      if (!line.empty() && !line.starts_with("fora do manifesto: ")) refusal += std::string(line) + "\n";
    }
    EXPECT_EQ(refusal, want.empty() ? "" : want + "\n") << c.paths.front();
  }
}

// With --config the configuration names the manifest just written by its SHA-256.
TEST(ManifestCommand, BindsTheConfigurationToTheManifestItWrites) {
  support::TempDir dir;
  dir.write("pub/Kelvaran.exe", "o jogo");
  const std::string out = dir.file("manifest.json");
  const std::string before = R"({"client": {"manifestUrl": "https://x/1.4/manifest.json"}, "outro": 1})";
  const std::string config = dir.write("tavuro.json", before);
  const CommandResult result = manifest({dir.file("pub"), "-o", out, "--config", config});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string digest = sha256Hex(base::readFile(out).value_or(""));
  EXPECT_EQ(base::readFile(config).value_or(""),
            R"({"client": {"manifestUrl": "https://x/1.4/manifest.json", "manifestSha256": ")" + digest +
                R"("}, "outro": 1})");
  EXPECT_NE(result.err.find("client.manifestSha256 de " + config + ": " + digest + "\n"), std::string::npos)
      << result.err;

  EXPECT_EQ(manifest({dir.file("pub"), "--config", config}).status, 2);  // the digest is of a file
  const CommandResult missing = manifest({dir.file("pub"), "-o", out, "--config", dir.file("nada.json")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nada.json"), std::string::npos) << missing.err;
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
  (*server)->serveBlob("/trailing.json", good + "\n]");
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
      {(*server)->url("/trailing.json"), 1, "", "JSON inválido no manifesto: erro de sintaxe na linha 2, coluna 1\n"},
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
