#include "check_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "init_command.h"
#include "publication/client_fixture.h"
#include "publication/manifest.h"
#include "publication/minisign.h"
#include "secret_key.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace publish {
namespace {

// Has a client.manifestUrl so that no warning is written and the error text stays empty.
const std::string kGood = R"({"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
  "client": {"manifestUrl": "https://x/m.json"}, "lintwax": {"PortRewrites": [{"FromPort": 20203, "ToPort": 20203, "ToAddr": "100.64.0.1"}]}})";
// Refused for FromPort 0. It has no client block either, yet the tests expect the port message
// alone: a refused configuration gets no warnings.
const std::string kBadPort = R"({"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
  "lintwax": {"PortRewrites": [{"FromPort": 0, "ToPort": 20203, "ToAddr": "100.64.0.1"}]}})";

// Takes a vector by value so that the tests can pass a braced list of arguments.
CommandResult run(std::vector<std::string> args) { return checkConfig(args); }

// The cases run in order and share the state folder: the fourth stores the good copy that the last
// two fall back on. Moving it below them would turn their status 4 into 1 and 3. The flag is tried
// before and after the file name, and as both "--state x" and "-state=x".
TEST(CheckConfig, FilesWithAndWithoutCache) {
  support::TempDir dir;
  const std::string good = dir.write("good.json", kGood);
  const std::string bad = dir.write("bad.json", kBadPort);
  const std::string missing = dir.file("missing.json");
  const std::string state = dir.file("state");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string outPrefix;
    std::string errPrefix;
  } cases[] = {
      {"good file", {good}, 0, "configuração ok (servidor 100.64.0.1)\n", ""},
      {"invalid, no cache", {bad}, 1, "", "porta inválida em PortRewrites\n"},
      {"missing, no cache", {missing}, 3, "", "open "},
      {"good file fills the cache", {good, "--state", state}, 0, "configuração ok (servidor 100.64.0.1)\n", ""},
      {"invalid with cache",
       {"--state", state, bad},
       4,
       "configuração ok (servidor 100.64.0.1)\nusando a cópia em cache: porta inválida em PortRewrites\n",
       ""},
      {"missing with cache",
       {missing, "-state=" + state},
       4,
       "configuração ok (servidor 100.64.0.1)\nusando a cópia em cache: open ",
       ""},
  };
  for (const auto& c : cases) {
    const CommandResult result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    // Prefixes, because what follows "open " is a path and a system message that vary between
    // machines.
    EXPECT_TRUE(result.out.starts_with(c.outPrefix)) << c.name << ": " << result.out;
    EXPECT_TRUE(result.err.starts_with(c.errPrefix)) << c.name << ": " << result.err;
    // Each text starts with an empty prefix, so an empty one proves nothing above; here it means
    // that the stream must stay empty.
    if (c.outPrefix.empty()) {
      EXPECT_EQ(result.out, "") << c.name;
    }
    if (c.errPrefix.empty()) {
      EXPECT_EQ(result.err, "") << c.name;
    }
  }
}

TEST(CheckConfig, OverHttp) {
  auto server = support::HttpServer::start();
  ASSERT_TRUE(server);
  (*server)->serveBlob("/ok.json", kGood);
  (*server)->route("/gone.json", {.status = 404});
  (*server)->serveBlob("/bad.json", kBadPort);

  EXPECT_EQ(run({(*server)->url("/ok.json")}).status, 0);
  // An HTTP error counts as a missing file (3), while a body that arrives but is invalid counts as
  // a bad configuration (1).
  const CommandResult gone = run({(*server)->url("/gone.json")});
  EXPECT_EQ(gone.status, 3);
  EXPECT_EQ(gone.err, "HTTP 404\n");
  const CommandResult bad = run({(*server)->url("/bad.json")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "porta inválida em PortRewrites\n");
}

// Accepted by the launcher, but not what the owner meant: a misspelt key, no manifest, fields the
// launcher never uses. Comments ("//") pass; the status stays 0.
TEST(CheckConfig, WarnsAboutKeysTheLauncherPassesOver) {
  support::TempDir dir;
  const std::string file = dir.write("c.json", R"({"//": "nota", "server": {"name": "Meu", "tailscaleIp": "100.64.0.1"},
    "tailscale": {"authKey": "tskey-auth-k1", "//": ["a", "b"]},
    "client": {"manifest_url": "https://x/m.json", "baseUrl": "https://x/", "version": "1.4", "manifestSha256": ")" +
                                                   std::string(64, 'a') + R"("},
    "Lintwax": {"PortRewrites": [{"FromPort": 1, "ToPort": 2, "ToAddr": "100.64.0.1", "toadr": "x"}]},
    "android": {"versionCode": 0, "sha256": "ab"}})");
  const CommandResult result = run({file});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "configuração ok (servidor 100.64.0.1)\n");
  EXPECT_EQ(result.err,
            "aviso: chave desconhecida \"client.manifest_url\": o launcher a ignora\n"
            "aviso: chave desconhecida \"Lintwax.PortRewrites[0].toadr\": o launcher a ignora\n"
            "aviso: sem client.manifestUrl: o launcher não atualiza o cliente, só confere se os arquivos do jogo "
            "estão na pasta\n"
            "aviso: client.baseUrl não é usado sem client.manifestUrl\n"
            "aviso: client.manifestSha256 não é usado sem client.manifestUrl\n"
            "aviso: server.name não é usado pelo launcher (só informativo)\n"
            "aviso: client.version não é usado pelo launcher (só informativo; a versão vale pelo manifesto)\n"
            "aviso: bloco android com versionCode 0 ou menos: o launcher nunca oferece a atualização\n"
            "aviso: android.sha256 não é usado pelo launcher\n");
}

using launcher::testing::sha256Hex;

// What check-config says of the signature beside a configuration: an expiry near, past or absent,
// and a manifest it does not bind. With the key, an expired one is refused as a launcher does.
TEST(CheckConfig, WarnsAboutTheSignature) {
  const support::TempDir dir;
  const SecretKey owner = newSecretKey().value();
  const std::string key = dir.write("dono.pub", launcher::publicKeyFile(owner.publicPart()));
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string bound = kGood;
  bound.insert(bound.find("/m.json\"") + 8, R"(, "manifestSha256": ")" + std::string(64, 'a') + "\"");
  const std::string unbound = "aviso: sem client.manifestSha256, a assinatura não prende o manifesto";
  const struct {
    std::string name;
    std::string config;
    std::optional<std::int64_t> expires;  // seconds from now
    bool withKey;
    int status;
    std::vector<std::string> err;  // each in standard error; none: it is empty
  } cases[] = {
      {"bound, 90 days", bound, 90 * 86'400, false, 0, {}},
      {"bound, 90 days, with the key", bound, 90 * 86'400, true, 0, {}},
      {"not bound", kGood, 90 * 86'400, true, 0, {unbound}},
      {"no expiry", bound, std::nullopt, false, 0, {"aviso: a assinatura não vence (sem expires:"}},
      {"near", bound, 3 * 86'400, true, 0, {"aviso: a assinatura vence em ", ", daqui a menos de 14 dias: "}},
      {"expired", bound, -60, false, 0, {"aviso: a assinatura venceu em "}},
      {"expired, with the key", bound, -60, true, 6, {"a assinatura venceu em "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string config = dir.write("tavuro.json", c.config);
    const std::optional<std::int64_t> expires = c.expires ? std::optional(now + *c.expires) : std::nullopt;
    dir.write("tavuro.json.minisig",
              launcher::signatureFile(signDocument(owner, c.config, defaultTrustedComment(now - 86'400, "t", expires)),
                                      "teste"));
    std::vector<std::string> args = {config};
    if (c.withKey) args.insert(args.end(), {"--key", key});
    const CommandResult result = run(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    }
    for (const std::string& part : c.err) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
  }
  // An unsigned publication: nothing to say of a signature.
  std::filesystem::remove(base::fsPath(dir.file("tavuro.json.minisig")));
  EXPECT_EQ(run({dir.write("tavuro.json", kGood)}).err, "");
}

// A publication on a web server: the configuration, a manifest and its files, two builds.
class DeepCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::HttpServer::start();
    ASSERT_TRUE(started);
    server = std::move(*started);
    launcher::Manifest manifest{"1", 0, {}};
    for (const auto& [path, content] : files) {
      manifest.Files.push_back(launcher::testing::entryFor(path, content));
      server->serveBlob(urlPath(path), content);
    }
    manifestText = base::json::encode(manifest);
    server->serveBlob("/cliente/manifest.json", manifestText);
    server->serveBlob("/builds/launcher.exe", "launcher build");
    server->serveBlob("/builds/router.exe", "router build");
  }

  // The configuration with these SHA-256 for the builds, and more members of "client".
  CommandResult check(const std::string& launcherHash, const std::string& routerHash,
                      const std::string& clientMembers = "") {
    const std::string config = base::Sprintf(
        R"({"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
        "client": {"manifestUrl": "%s"%s},
        "launcher": {"url": "%s", "sha256": "%s"}, "router": {"url": "%s", "sha256": "%s"},
        "lintwax": {"PortRewrites": [{"FromPort": 1, "ToPort": 2, "ToAddr": "100.64.0.1"}]}})",
        server->url("/cliente/manifest.json"), clientMembers, server->url("/builds/launcher.exe"), launcherHash,
        server->url("/builds/router.exe"), routerHash);
    return run({dir.write("tavuro.json", config), "--deep"});
  }

  // The path the launcher asks for: a blank goes as %20.
  static std::string urlPath(std::string path) {
    // Searching from the start again ends because "%20" holds no blank: "data/um pak.pak" becomes
    // "/cliente/data/um%20pak.pak".
    for (std::size_t at; (at = path.find(' ')) != std::string::npos;) path.replace(at, 1, "%20");
    return "/cliente/" + path;
  }

  const std::vector<std::pair<std::string, std::string>> files = {
      {"Kelvaran.exe", std::string(3000, 'k')}, {"data/um pak.pak", "um arquivo"}, {"vazio.txt", ""}};
  support::TempDir dir;
  std::unique_ptr<support::HttpServer> server;
  std::string manifestText;
  const std::string launcherSha = sha256Hex("launcher build");
  const std::string routerSha = sha256Hex("router build");
};

TEST_F(DeepCheck, AGoodPublicationPasses) {
  // The launcher hash is given in capitals to show that the comparison ignores case.
  const CommandResult result = check(base::toUpperAscii(launcherSha), routerSha);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "configuração ok (servidor 100.64.0.1)\n"
            "manifesto ok: 3 arquivo(s), 3010 bytes\n"
            "arquivo do cliente data/um pak.pak: intervalo de bytes ok (206)\n"
            "launcher: sha256 confere (14 bytes)\n"
            "router: sha256 confere (12 bytes)\n");
  EXPECT_EQ(result.err, "");
  // The smallest file that has bytes, asked for as a launcher resumes: its last byte.
  bool ranged = false;
  // The last request for this path decides the result. With 10 bytes the last one is at offset 9,
  // hence "bytes=9-".
  for (const auto& request : server->requests()) {
    if (request.path == urlPath("data/um pak.pak")) {
      ranged = request.header("Range") == "bytes=9-";
    }
  }
  EXPECT_TRUE(ranged);
}

TEST_F(DeepCheck, EachFaultIsNamed) {
  // Well formed as a SHA-256 but not that of the router build, so the download succeeds and only
  // the comparison fails.
  const std::string other = std::string(64, 'a');
  {
    const CommandResult wrongBuild = check(launcherSha, other);
    EXPECT_EQ(wrongBuild.status, 5);
    EXPECT_EQ(wrongBuild.err,
              base::Sprintf("router: sha256 diferente do publicado: baixado %s, publicado %s\n", routerSha, other));
  }
  // A server that ignores ranges earns just a warning; the status 5 below comes from the
  // launcher's 404. Both appear in one run, as a fault doesn't stop the later checks.
  server->route(urlPath("data/um pak.pak"), {.body = "um arquivo", .ignoreRange = true});
  server->route("/builds/launcher.exe", {.status = 404});
  {
    const CommandResult faults = check(launcherSha, routerSha);
    EXPECT_EQ(faults.status, 5);
    EXPECT_EQ(faults.err,
              "aviso: arquivo do cliente data/um pak.pak: o servidor ignora pedidos de intervalo (200); um download "
              "cortado recomeça do zero\n"
              "launcher: HTTP 404\n");
  }
  // The client file is now gone as well, but no line reports it: a refused manifest ends the
  // checks of client files, while the builds are still tried. The launcher's 404 remains from the
  // step before.
  server->route(urlPath("data/um pak.pak"), {.status = 404});
  server->route("/cliente/manifest.json", {.body = R"({"files": [{"path": "launcher.log", "size": 1, "sha256": ")" +
                                                   std::string(64, '0') + R"("}]})"});
  const CommandResult badManifest = check(launcherSha, routerSha);
  EXPECT_EQ(badManifest.status, 5);
  EXPECT_EQ(badManifest.err,
            "manifesto: caminho inválido no manifesto: \"launcher.log\"\n"
            "launcher: HTTP 404\n");
}

// The published manifest against the digest the configuration names for it.
TEST_F(DeepCheck, TheManifestAgainstTheConfigurationsDigest) {
  const std::string published = sha256Hex(manifestText);
  const CommandResult matches = check(launcherSha, routerSha, R"(, "manifestSha256": ")" + published + "\"");
  EXPECT_EQ(matches.status, 0) << matches.err;
  EXPECT_NE(matches.out.find("manifesto ok: 3 arquivo(s), 3010 bytes\n"
                             "manifesto: SHA-256 confere com client.manifestSha256\n"),
            std::string::npos)
      << matches.out;

  const std::string other(64, 'e');
  const CommandResult differs = check(launcherSha, routerSha, R"(, "manifestSha256": ")" + other + "\"");
  EXPECT_EQ(differs.status, 5);
  EXPECT_EQ(differs.err, base::Sprintf("manifesto: manifesto com SHA-256 %s, mas a configuração pede %s "
                                       "(client.manifestSha256)\n",
                                       published, other));
}

// The template of init is refused until its placeholders are replaced, and then passes clean.
TEST(InitCommand, WritesATemplateThatPassesOnceFilledIn) {
  support::TempDir dir;
  const std::string folder = dir.file("pub");
  const CommandResult made = initPublication(std::vector<std::string>{folder});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(std::filesystem::is_directory(base::fsPath(dir.file("pub/cliente"))));
  EXPECT_TRUE(std::filesystem::is_empty(base::fsPath(dir.file("pub/cliente"))));
  const std::string config = base::joinPath(folder, "tavuro.json");
  // The untouched template stops at its first placeholder, the address.
  EXPECT_EQ(run({config}).err, "server.tailscaleIp inválido\n");

  std::string text = base::readFile(config).value_or("");
  const auto replaceAll = [&text](std::string_view from, std::string_view to) {
    // Ends only if the new text doesn't contain the old one, since each search starts from the
    // beginning.
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  };
  replaceAll(kPlaceholderIP, "100.64.0.1");
  replaceAll(kPlaceholderKey, "tskey-auth-k1");
  replaceAll(kPlaceholderSHA256, std::string(64, '0'));
  // Overwrites the template in place, so that the second init below meets a file its owner has
  // edited.
  const CommandResult filled = run({dir.write("pub/tavuro.json", text)});
  EXPECT_EQ(filled.status, 0) << filled.err;
  // Empty means that the filled template draws no warnings either.
  EXPECT_EQ(filled.err, "");

  const CommandResult again = initPublication(std::vector<std::string>{folder});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, config + " já existe; nada foi mudado\n");
  // The refusal must leave the owner's text as it was.
  EXPECT_EQ(base::readFile(config).value_or(""), text);
  EXPECT_EQ(initPublication(std::vector<std::string>{"a", "b"}).status, 2);
}

// Wrong usage covers no file, two files, a flag without its value and an unknown flag.
TEST(CheckConfig, Usage) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{}, 2}, {{"a", "b"}, 2}, {{"--state"}, 2}, {{"--nope", "a"}, 2}, {{"--help"}, 0}, {{"-h"}, 0}};
  for (const auto& c : cases) {
    const CommandResult result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    // Help that was asked for goes to the output, and the same hint after a mistake goes to the
    // errors.
    EXPECT_NE((c.status == 0 ? result.out : result.err).find("-state"), std::string::npos);
  }
}

}  // namespace
}  // namespace publish
