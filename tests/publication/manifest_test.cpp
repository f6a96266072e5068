/*
 * Exercises manifest validation, loading and base URL resolution through their public functions.
 * The validation tests feed hand-made entries and compare the exact message, so they pin the order
 * of the rules as well as their results. The loading tests serve documents from a local HTTP
 * server or a file and give each load a state folder, where the cache copy may be written or
 * found. A load tries the fresh document first, then the cache, and reports the fresh error when
 * neither serves. Log lines are compared too, since they tell which of the two was used.
 */
#include "publication/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "publication/client_fixture.h"
#include "publication/publication_trust.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using testing::entryFor;
using testing::LogLines;

// Sixty-four hex digits pass the hash rule, so a case built with this value can fail only for its
// path or its size.
const std::string kSha(64, 'a');

// Builds the manifest without checking it, so the same helper serves valid and invalid cases.
Manifest manifestOf(std::vector<ManifestFile> files) { return {"1", 0, std::move(files)}; }

// Entries are checked in list order and the first problem is reported. Within an entry the path
// comes first, then the duplicate check, then the size, then the hash: a repeated "a/b" with size
// -1 is named as a duplicate, while "c" with size -1 and hash "zz" is named for its size. Sizes
// are also summed: INT64_MAX / 2 + 1 is 2^62, so two such files make 2^63, one more than an int64
// holds, and the second is refused. INT64_MAX followed by 0 still fits.
TEST(ValidateManifest, FirstProblemWins) {
  struct Case {
    std::vector<ManifestFile> files;
    std::string want;  // empty: passes
  } cases[] = {
      {{}, "manifesto vazio"},
      {{{"a/b", 0, kSha}}, ""},
      {{{"a\\b", 1, kSha}}, R"(caminho inválido no manifesto: "a\\b")"},
      {{{"/a", 1, kSha}}, R"(caminho inválido no manifesto: "/a")"},
      {{{"", 1, kSha}}, R"(caminho inválido no manifesto: "")"},
      {{{"C:/x", 1, kSha}}, R"(caminho absoluto inválido no manifesto: "C:/x")"},
      {{{"c:x", 1, kSha}}, R"(caminho absoluto inválido no manifesto: "c:x")"},
      {{{"a//b", 1, kSha}}, R"(caminho fora da pasta no manifesto: "a//b")"},
      {{{"./a", 1, kSha}}, R"(caminho fora da pasta no manifesto: "./a")"},
      {{{"a/", 1, kSha}}, R"(caminho fora da pasta no manifesto: "a/")"},
      {{{"a/../b", 1, kSha}}, R"(caminho fora da pasta no manifesto: "a/../b")"},
      {{{"..", 1, kSha}}, R"(caminho fora da pasta no manifesto: "..")"},
      {{{"../a", 1, kSha}}, R"(caminho fora da pasta no manifesto: "../a")"},
      {{{"..x", 1, kSha}}, R"(caminho fora da pasta no manifesto: "..x")"},
      {{{".", 1, kSha}}, R"(caminho fora da pasta no manifesto: ".")"},
      {{{"a/b", 1, kSha}, {"A/b", 1, kSha}}, R"(caminho inválido no manifesto: "A/b")"},
      {{{"a/b", 1, kSha}, {"c", -1, "zz"}, {"a/b", 1, kSha}}, "tamanho inválido para c"},
      {{{"a/b", 1, kSha}, {"a/b", -1, kSha}}, R"(caminho duplicado no manifesto: "a/b")"},
      {{{"a", -1, kSha}}, "tamanho inválido para a"},
      {{{"a", INT64_MAX, kSha}, {"b", 0, kSha}}, ""},
      {{{"a", INT64_MAX, kSha}, {"b", 1, kSha}}, "tamanho inválido para b"},
      {{{"a", INT64_MAX / 2 + 1, kSha}, {"b", INT64_MAX / 2 + 1, kSha}}, "tamanho inválido para b"},
      {{{"a", 1, std::string(63, 'a')}}, "sha256 inválido para a"},
      {{{"a", 1, std::string(66, 'a')}}, "sha256 inválido para a"},
      {{{"a", 1, std::string(63, 'a') + "g"}}, "sha256 inválido para a"},
      {{{"a", 1, " " + std::string(64, 'A')}}, ""},
      // A file and the part file its download would write: the part entry is named, whatever
      // the order and the letter case.
      {{{"x", 1, kSha}, {"x.part", 1, kSha}}, R"(caminho inválido no manifesto: "x.part")"},
      {{{"d/X.PART", 1, kSha}, {"d/x", 1, kSha}}, R"(caminho inválido no manifesto: "d/X.PART")"},
      {{{"x.part", 1, kSha}}, ""},
      {{{"x", 1, kSha}, {"y.part", 1, kSha}, {"x.part.part", 1, kSha}}, ""},
  };
  for (auto& c : cases) {
    Manifest manifest = manifestOf(c.files);
    // A manifest that passes gives an error with an empty message, so one comparison covers
    // accepted and refused cases alike.
    const base::Error err = validateManifest(manifest);
    // The first case has no files, and front() on an empty vector is undefined, hence the test
    // before it.
    EXPECT_EQ(err.message(), c.want) << (c.files.empty() ? "" : c.files.front().Path);
  }
}

// Read trimmed and in either case, and written back out as 64 lower-case digits.
TEST(ValidateManifest, StoresTheNormalisedHash) {
  // Inside the raw strings \t and \n stay as JSON escapes, so it is the decoder that turns them
  // into a real tab and newline around the 64 capital digits.
  const auto decoded = base::json::decode<Manifest>(R"({"files": [{"path": "a", "size": 1, "sha256": "\t)" +
                                                    std::string(64, 'A') + R"( \n"}]})");
  ASSERT_TRUE(decoded) << decoded.error().message();
  Manifest manifest = *decoded;
  // An error converts to true when there is a problem, so ASSERT_FALSE here means that validation
  // passed. The other tests read errors the same way.
  ASSERT_FALSE(validateManifest(manifest));
  EXPECT_EQ(manifest.Files[0].SHA256.text(), std::string(64, 'a'));
  EXPECT_EQ(base::json::encode(manifest.Files[0]),
            R"({"path":"a","size":1,"sha256":")" + std::string(64, 'a') + R"("})");
}

// Names Windows cannot hold are refused on every platform, after the path rules and before the
// duplicate check.
TEST(ValidateManifest, RefusesNamesWindowsCannotHold) {
  // A device name is matched in any part of the path and up to its first dot: "a/Nul.tar.gz" and
  // "prn/x" are refused, but "console.txt" passes. The number after COM or LPT is one digit from 1
  // to 9, or a superscript one, so "com10" and "lpt0.dat" are ordinary names.
  struct Case {
    std::string path;
    std::string want;  // empty: passes
  } cases[] = {
      {"data/CON", R"(caminho inválido no manifesto: "data/CON")"},
      {"con.txt", R"(caminho inválido no manifesto: "con.txt")"},
      {"a/Nul.tar.gz", R"(caminho inválido no manifesto: "a/Nul.tar.gz")"},
      {"prn/x", R"(caminho inválido no manifesto: "prn/x")"},
      {"AUX", R"(caminho inválido no manifesto: "AUX")"},
      {"com1.dat", R"(caminho inválido no manifesto: "com1.dat")"},
      {"x/COM9", R"(caminho inválido no manifesto: "x/COM9")"},
      {"lpt5", R"(caminho inválido no manifesto: "lpt5")"},
      {"LPT1.log", R"(caminho inválido no manifesto: "LPT1.log")"},
      {"dir./a", R"(caminho inválido no manifesto: "dir./a")"},
      {"a/file.", R"(caminho inválido no manifesto: "a/file.")"},
      {"a/file ", R"(caminho inválido no manifesto: "a/file ")"},
      {"a/b:c", R"(caminho inválido no manifesto: "a/b:c")"},
      {"a/b\tc", R"(caminho inválido no manifesto: "a/b\tc")"},
      {"a\x01"
       "b",
       R"(caminho inválido no manifesto: "a\x01b")"},
      {"a/why?", R"(caminho inválido no manifesto: "a/why?")"},
      {"*.pak", R"(caminho inválido no manifesto: "*.pak")"},
      {"a<b", R"(caminho inválido no manifesto: "a<b")"},
      {"a>b/c", R"(caminho inválido no manifesto: "a>b/c")"},
      {"a|b", R"(caminho inválido no manifesto: "a|b")"},
      {"diz \"oi\"", R"(caminho inválido no manifesto: "diz \"oi\"")"},
      {"C:/con", R"(caminho absoluto inválido no manifesto: "C:/con")"},
      {"a/./con", R"(caminho fora da pasta no manifesto: "a/./con")"},
      {"COM\u00b9", R"(caminho inválido no manifesto: "COM¹")"},
      {"d/lpt\u00b3.txt", R"(caminho inválido no manifesto: "d/lpt³.txt")"},
      {"CONIN$", R"(caminho inválido no manifesto: "CONIN$")"},
      {"conout$.log", R"(caminho inválido no manifesto: "conout$.log")"},
      {"console.txt", ""},
      {"com\u00b9x", ""},
      {"com10", ""},
      {"lpt0.dat", ""},
      {"com", ""},
      {"dir com espaço/ação.pak", ""},
      {".hidden", ""},
  };
  for (const auto& c : cases) {
    // The path is listed twice with a valid size and hash, so a good name must go on to fail as a
    // duplicate. That shows both that the name was accepted and that a bad name is reported before
    // the duplicate is noticed.
    Manifest manifest = manifestOf({{c.path, 1, kSha}, {c.path, 1, kSha}});
    const base::Error err = validateManifest(manifest);
    EXPECT_EQ(err.message(), c.want.empty() ? base::Sprintf("caminho duplicado no manifesto: %q", c.path) : c.want)
        << c.path;
    // The path check alone knows nothing of other entries, so here a good name gives an empty
    // message instead of the duplicate one.
    EXPECT_EQ(validateManifestPath(c.path).message(), c.want) << c.path;
  }
}

// The launcher's own files beside the game are never client files, in any letter case, nor under
// a short (8.3) name Windows or Wine may give one of them; the same names deeper in the client,
// and the game's own short-looking names, are ordinary files.
TEST(ValidateManifest, RefusesTheLaunchersOwnFiles) {
  for (const std::string path : {
           "launcher.log",
           "Launcher-Crash.log",
           "lintwax.json",
           "launcher.exe",
           "launcher.exe.old",
           "LAUNCHER.EXE.NEW",
           "tavuro-net",
           "tavuro-net/tavuro-net.json",
           "Tavuro-Net/tailscale/hostname.txt",
           "tavuro-net/tavuro-net.exe",
           // the native build's executable
           "launcher",
           "Launcher.new",
           "launcher.old",
           // Windows's short names: up to six letters and a number, or two letters and a hash
           "TAVURO~1/tailscale/hostname.txt",
           "tavuro~2",
           "LAUNCH~1.EXE",
           "launch~3.new",
           "LAUNC~12.OLD",
           "LAUNCH~1.LOG",
           "LINTWA~1.JSO",
           "LA1B2C~1.EXE",
           "TAF00D~1/x",
           // Wine's: up to four letters, tildes and a hash of three
           "LAUN~XYZ.EXE",
           "TAVU~AB0/tavuro-net.json",
           "LINT~ZZZ.JSO",
       }) {
    EXPECT_EQ(validateManifestPath(path).message(), base::Sprintf("caminho inválido no manifesto: %q", path));
  }
  // Near misses that must stay allowed, or a game using them could not be published.
  // "LAUNCHER~1.EXE" has ten characters before the dot where 8.3 allows eight, "LINTWA~1.JSON" has
  // a four-letter extension, and "LAXYZW~1.EXE" has no hex digits after its two letters, unlike
  // the refused "LA1B2C~1.EXE". "LAUNCH~1.EXE/x" uses the name as a folder, while the launcher's
  // own is a file.
  for (const std::string path : {
           "logs/launcher.log",
           "data/lintwax.json",
           "tavuro-net2/x",
           "tavuro-netx",
           "launcher.ini",
           "tavuro.json",
           "launcher/launcher",
           "bin/launcher",
           // a tilde in the game's own names: another prefix, another extension, deeper, or not 8.3
           "DATA~1.PAK",
           "LAUNCH~1.PAK",
           "TAVURO~1.DAT",
           "LINTWA~1.JSON",
           "data/LAUNCH~1.EXE",
           "LAUNCHER~1.EXE",
           "LAUNCH~1.EXE.BAK",
           "~1.EXE",
           "LAXYZW~1.EXE",
           "LAUNCH~1.EXE/x",
       }) {
    EXPECT_FALSE(validateManifestPath(path)) << path;
  }
}

// The wrapper marks an error as a fetch failure without changing its text, and keeps the cause in
// the chain, so callers can test for either one.
TEST(ManifestErrors, FetchErrorTextAndRecord) {
  const base::Error cause = base::errors::New("HTTP 500");
  const base::Error fetchErr = newManifestFetchError(cause);
  EXPECT_EQ(fetchErr.message(), "HTTP 500");
  EXPECT_TRUE(base::errors::as<manifestFetchError>(fetchErr));
  EXPECT_TRUE(base::errors::is(fetchErr, cause));
}

std::string manifestText(const Manifest& manifest) { return base::json::encode(manifest); }

// Lists the names directly inside the folder, temporary leftovers included. The iterator throws if
// the folder does not exist, so call it only after something has created it.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(base::fsPath(folder))) {
    names.push_back(base::pathText(entry.path().filename()));
  }
  // Directory order is unspecified; sorting makes the result comparable with a fixed list.
  std::ranges::sort(names);
  return names;
}

// GoogleTest builds a new fixture for each test, so no cache, log line or recorded request carries
// over from one test to another. Cases looped inside one test do share them and must reset what
// they compare.
class LoadManifest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use the server pointer
  // without checking it.
  void SetUp() override {
    auto started = support::HttpServer::start();
    ASSERT_TRUE(started);
    server = std::move(*started);
  }
  // Passes neither a verifier nor a digest; the tests that need a digest or their own context call
  // loadManifest directly.
  base::Result<Manifest> load(const std::string& source, const std::string& stateDir) {
    return loadManifest(base::Context::background(), source, stateDir, log.func());
  }
  // The cache's place when the state folder is the temporary folder itself. A test that loads with
  // a subfolder has to build its own path.
  std::string cachePath() const { return state.file(kManifestCacheName); }

  support::TempDir state;
  // The function it hands out captures the address of this object, so it must stay in place while
  // a load runs.
  LogLines log;
  std::unique_ptr<support::HttpServer> server;
  // Two entries, one of them with empty content, so a size of zero goes through encoding, loading
  // and validation as well.
  const Manifest good = manifestOf({entryFor("a.pak", "aaa"), entryFor("b/c.pak", "")});
};

TEST_F(LoadManifest, FreshDocumentIsCachedByteForByte) {
  // The outer spaces and newline would vanish if the cache were encoded again from the decoded
  // manifest, so they prove that the received bytes are stored.
  const std::string text = "  " + manifestText(good) + "\n";
  server->serveBlob("/c/manifest.json", text);
  // The test does not create this folder itself; the load has to manage without it being prepared.
  const auto loaded = load(server->url("/c/manifest.json"), state.file("state"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Files.size(), 2u);
  EXPECT_EQ(base::readFile(base::joinPath(state.file("state"), kManifestCacheName)).value_or(""), text);
  // The cache is the only name left, so no temporary file from the download or the write stays
  // behind.
  EXPECT_EQ(namesIn(state.file("state")), std::vector<std::string>{std::string(kManifestCacheName)});
  EXPECT_EQ(log.lines, std::vector<std::string>{"manifesto lido (2 arquivo(s))"});
  // Fetched as published: no query of our own.
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].query, "");
  // No Range header means that the whole document is asked for.
  EXPECT_EQ(server->requests()[0].header("Range"), "");
}

TEST_F(LoadManifest, FallsBackToTheCache) {
  const std::string cached = manifestText(good);
  ASSERT_FALSE(base::writeFile(cachePath(), cached, base::kOwnerOnlyFile));
  server->serveBlob("/empty.json", R"({"version": "2", "files": []})");
  server->serveBlob("/null.json", R"({"files": null})");
  server->serveBlob("/broken.json", R"({"files": [)");
  server->route("/304", {.status = 304});
  server->route("/500", {.status = 500});
  // A document beyond 16 MiB is cut, so it no longer parses.
  server->serveBlob("/huge.json", std::string(kManifestMaxBytes, ' ') + cached);

  // The reason is compared as a prefix of the logged text. It is empty where the detail comes from
  // the decoder, which DecodingFailuresNameTheManifest pins, and stops at "open " for the missing
  // file, since the rest depends on the path and the system. A 304 counts as a failure like a 500,
  // although a cache exists.
  struct Case {
    std::string source;
    std::string reason;
  } cases[] = {
      {server->url("/empty.json"), "manifesto vazio"},
      {server->url("/null.json"), "manifesto vazio"},
      {server->url("/304"), "HTTP 304"},
      {server->url("/500"), "HTTP 500"},
      {server->url("/broken.json"), ""},
      {server->url("/huge.json"), ""},
      {state.file("missing.json"), "open "},
  };
  for (const auto& c : cases) {
    log.lines.clear();
    const auto loaded = load(c.source, state.path());
    ASSERT_TRUE(loaded) << c.source << ": " << loaded.error().message();
    EXPECT_EQ(loaded->Files.size(), 2u);
    ASSERT_EQ(log.lines.size(), 2u) << c.source;
    EXPECT_TRUE(log.lines[0].starts_with("manifesto indisponível (" + c.reason)) << log.lines[0];
    EXPECT_TRUE(log.lines[0].ends_with("); tentando o cache")) << log.lines[0];
    EXPECT_EQ(log.lines[1], "usando o manifesto em cache (2 arquivo(s))");
    // A load served from the cache must leave its bytes alone, so each later case starts from the
    // same copy.
    EXPECT_EQ(base::readFile(cachePath()).value_or(""), cached) << "the cache is never rewritten from itself";
    EXPECT_EQ(namesIn(state.path()), std::vector<std::string>{std::string(kManifestCacheName)}) << c.source;
  }
}

// The fresh document is decoded from its copy on disk; where none can be written (a file stands
// where the state folder should be), it is decoded from memory and only the cache is missed.
TEST_F(LoadManifest, AStateFolderThatCannotBeWrittenCostsOnlyTheCache) {
  server->serveBlob("/manifest.json", manifestText(good));
  // A plain file takes the place of the state folder, so nothing can be created under that path.
  const std::string blocked = state.write("estado", "um arquivo");
  const auto loaded = load(server->url("/manifest.json"), blocked);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Files.size(), 2u);
  // The log is the same as for a normal load: the missed cache is not announced.
  EXPECT_EQ(log.lines, std::vector<std::string>{"manifesto lido (2 arquivo(s))"});
  EXPECT_EQ(base::readFile(blocked).value_or(""), "um arquivo");
}

TEST_F(LoadManifest, WithoutUsableCacheFailsWithTheFreshError) {
  server->route("/500", {.status = 500});
  const std::string source = server->url("/500");
  // Four ways to have no usable cache: no folder given, nothing stored, text that does not parse,
  // and a manifest that parses but fails validation. In each the server's error is what the caller
  // gets, not the cache's.
  struct Case {
    std::string name;
    std::string stateDir;
    std::string cache;  // written when not empty
  } cases[] = {
      {"no state folder", "", ""},
      {"no cache file", state.file("fresh"), ""},
      {"cache unparseable", state.path(), "{"},
      {"cache invalid", state.path(), R"({"files": []})"},
  };
  for (const auto& c : cases) {
    // The cases without a cache use no folder or a separate one, so files written here for the
    // later cases cannot affect them.
    if (!c.cache.empty()) {
      ASSERT_FALSE(base::writeFile(cachePath(), c.cache, base::kOwnerOnlyFile));
    }
    const auto loaded = load(source, c.stateDir);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().message(), "HTTP 500") << c.name;
    EXPECT_TRUE(base::errors::as<manifestFetchError>(loaded.error())) << c.name;
  }
}

// A document that does not decode says that it was the manifest, with the decoder's detail: the
// player sees the text, and so does the owner's check.
TEST_F(LoadManifest, DecodingFailuresNameTheManifest) {
  const std::string valid = manifestText(good);
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {valid + "\n}", "JSON inválido no manifesto: erro de sintaxe na linha 2, coluna 1"},
      {valid.substr(0, valid.size() - 1), "JSON inválido no manifesto: o documento termina antes do fim"},
      {std::string(kManifestMaxBytes, ' ') + "{", "JSON inválido no manifesto: o documento termina antes do fim"},
      {R"({"files": [{"path": "a", "size": 1e99999}]})", "JSON inválido no manifesto: número grande demais"},
      {R"({"files": [{"path": "a", "size": "1"}]})", R"(campo "files[0].size" no manifesto: esperava número inteiro)"},
      {R"({"files": {"path": "a"}})", R"(campo "files" no manifesto: esperava lista)"},
      {"[]", "manifesto: esperava objeto"},
  };
  for (const auto& c : cases) {
    // The document is read from a local file and the state folder is empty, so no cached copy can
    // stand in and hide the decoding error.
    const auto loaded = load(state.write("manifest.json", c.text), "");
    ASSERT_FALSE(loaded) << c.want;
    EXPECT_EQ(loaded.error().message(), c.want);
  }
}

// A manifest the configuration names by its SHA-256 counts only with that digest, fresh or cached,
// and needs no signature: none is asked for, even with a key.
TEST_F(LoadManifest, ABoundManifestCountsOnlyWithItsDigest) {
  const std::string bound = manifestText(good);
  // A valid manifest with the same path but other content, so that nothing except the digest can
  // refuse it.
  const std::string other = manifestText(manifestOf({entryFor("a.pak", "outro")}));
  // Taken over the encoded text, the same bytes that the server sends; a single changed space
  // would give another digest.
  const Sha256Hex digest(testing::sha256Hex(bound));
  const std::string differs =
      base::Sprintf("manifesto com SHA-256 %s, mas a configuração pede %s (client.manifestSha256)",
                    testing::sha256Hex(other), digest.text());
  server->serveBlob("/bound.json", bound);
  server->serveBlob("/other.json", other);
  server->route("/gone.json", {.status = 404});
  // Any key: with the digest given, it never decides.
  const PublicationVerifier verifier(PublicKey{}, state.path());
  const struct {
    std::string name;
    std::string path;
    std::optional<std::string> cache;
    std::string error;  // empty: loaded, from the cache when the fresh one failed
  } cases[] = {
      {"fresh with the digest", "/bound.json", std::nullopt, ""},
      {"fresh with another, cache with the digest", "/other.json", bound, ""},
      {"fresh with another, cache with another", "/other.json", other, differs},
      {"fresh unreachable, cache with another", "/gone.json", other, "HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that loads leaves a cache behind, which would decide the next one. Removing a file
    // that is not there is no error, so this also works the first time.
    std::filesystem::remove(base::fsPath(cachePath()));
    if (c.cache) state.write(std::string(kManifestCacheName), *c.cache);
    log.lines.clear();
    const auto loaded =
        loadManifest(base::Context::background(), server->url(c.path), state.path(), log.func(), &verifier, digest);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().message();
      EXPECT_EQ(loaded->Files.size(), 2u);
      // Holds for both successful cases: the fresh document was stored, or the matching cache was
      // used and the refused one did not overwrite it.
      EXPECT_EQ(base::readFile(cachePath()).value_or(""), bound);
      if (c.cache) {
        // Among the loading cases, one with a cache is one whose fresh document had the wrong
        // digest, so the refusal must be logged before the cache is tried.
        EXPECT_EQ(log.lines.at(0), "manifesto indisponível (" + differs + "); tentando o cache");
      }
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message(), c.error);
      EXPECT_TRUE(base::errors::as<manifestFetchError>(loaded.error()));
      // The digest error is found in the chain exactly when the fresh document had the wrong
      // digest. In the 404 case the cache has a wrong digest too, but the error reported is still
      // the fresh one.
      EXPECT_EQ(base::errors::as<manifestDigestError>(loaded.error()) != nullptr, c.error == differs);
    }
  }
  // The server keeps the requests of all the cases, so one pass at the end covers them; signatures
  // are looked for under the .minisig suffix.
  for (const auto& request : server->requests()) EXPECT_FALSE(request.path.ends_with(".minisig")) << request.path;
}

TEST_F(LoadManifest, CancellationIsNeitherLoggedNorWrapped) {
  // A usable cache is in place on purpose: a cancelled load must fail all the same and not fall
  // back to it.
  ASSERT_FALSE(base::writeFile(cachePath(), manifestText(good), base::kOwnerOnlyFile));
  server->route("/slow", {.stall = support::HttpRoute::Stall::BeforeHead});
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  // Cancelled before the load starts, so the test does not wait on a route that stalls before
  // sending its response head.
  cancel();
  const auto loaded = loadManifest(ctx, server->url("/slow"), state.path(), log.func());
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(base::errors::is(loaded.error(), base::errors::Canceled()));
  EXPECT_FALSE(base::errors::as<manifestFetchError>(loaded.error()));
  EXPECT_TRUE(log.lines.empty());
}

TEST(ResolveBaseURL, Examples) {
  struct Case {
    std::string source;
    std::string base;
    std::string want;
  } cases[] = {
      {"http://h/m.json", "https://cdn.example/x///", "https://cdn.example/x/"},
      {"http://h/m.json", "http://cdn.example", "http://cdn.example/"},
      {"http://h/m.json", "D:\\client", "D:\\client"},
      {"http://h/m.json", "HTTP://cdn/x", "HTTP://cdn/x"},
      {"https://h:8080/c/v1/manifest.json?x=1#frag", "", "https://h:8080/c/v1/"},
      {"http://h", "", "http://h/"},
      {"http://h?x=1", "", "http://h/"},
      {"http://h/a%20b/m.json", "", "http://h/a%20b/"},
      {"/srv/pub/manifest.json", "", "/srv/pub"},
      {"manifest.json", "", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveBaseURL(c.source, c.base), c.want) << c.source << " " << c.base;
  // Only where the backslash separates folders does this path have a parent; elsewhere the whole
  // text is a single file name.
  if (std::filesystem::path::preferred_separator == '\\') {
    EXPECT_EQ(resolveBaseURL("C:\\pub\\manifest.json", ""), "C:\\pub");
  }
}

}  // namespace
}  // namespace launcher
