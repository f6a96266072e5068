// The owner's tool and the chunk indexes: written beside the client by `manifest`, checked by
// `check-manifest` and `check-config --deep`, and counted by `diff` as the launcher fetches.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "check_config.h"
#include "check_manifest.h"
#include "content/delta_fixture.h"
#include "diff_manifests.h"
#include "filesync/game_folder.h"
#include "filesync/sync.h"
#include "make_manifest.h"
#include "publication/chunk_index_ref.h"
#include "publication/client_fixture.h"
#include "publication/manifest.h"
#include "support/http_server.h"
#include "support/range_host.h"
#include "support/temp_dir.h"

namespace publish {
namespace {

namespace fs = std::filesystem;
using launcher::testing::randomContent;

// Just over the size from which a file gets an index.
const std::size_t kPackBytes = static_cast<std::size_t>(launcher::kChunkIndexMinFileBytes) + 100'000;

// An unreadable file turns into empty text, which is not JSON, so the failure shows at `value()`
// instead of passing as an empty manifest.
launcher::Manifest manifestAt(const std::string& path) {
  return base::json::decode<launcher::Manifest>(base::readFile(path).value_or("")).value();
}

// Names only, without the folder. The `error_code` overload makes a missing folder give an empty
// list instead of throwing, and the sort is needed because directory iteration has no defined
// order.
std::vector<std::string> indexFiles(const std::string& pub) {
  std::vector<std::string> names;
  std::error_code code;
  for (const auto& item : fs::directory_iterator(base::fsPath(base::joinPath(pub, "tavuro-index")), code)) {
    names.push_back(base::pathText(item.path().filename()));
  }
  std::ranges::sort(names);
  return names;
}

// Runs the command three times over one folder and follows the counts of written, already present
// and removed indexes: 1/0/0 on the first run, 0/1/0 with nothing changed, 1/0/1 once the pack's
// content differs.
TEST(ManifestCommand, IndexesLargeFilesBesideTheClientAndNeverListsThem) {
  support::TempDir dir;
  const std::string pub = dir.file("pub");
  const std::string big = randomContent(kPackBytes, 1);
  dir.write("pub/Kelvaran1.pak", big);
  dir.write("pub/small.dat", "pequeno");
  const std::string out = base::joinPath(pub, "manifest.json");
  const auto make = [&] { return makeManifest(std::vector<std::string>{pub, "-o", out}); };

  CommandResult made = make();
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("índices de blocos em tavuro-index/: 1 gravado(s), 0 já presente(s), 0 removido(s)\n"),
            std::string::npos)
      << made.err;
  // Entries are in byte order, so the capital K puts `Kelvaran1.pak` at 0 and `small.dat` at 1.
  // The indexing by position below depends on that.
  launcher::Manifest manifest = manifestAt(out);
  ASSERT_EQ(manifest.Files.size(), 2u);
  EXPECT_TRUE(manifest.Files[1].ChunkIndex.text.empty()) << "small.dat";
  // The result has two layers, and both must hold before `(*ref)->` may be used.
  const auto ref = launcher::chunkIndexRefOf(manifest.Files[0]);
  ASSERT_TRUE(ref && *ref);
  // Two different hashes are in play: the index's file name comes from the hash of the pack's
  // content, while the reference's `SHA256` covers the bytes of the index itself. The name
  // therefore ties an index to one exact content, and the second hash shows whether the index is
  // intact.
  EXPECT_EQ((*ref)->Path, "tavuro-index/" + launcher::testing::sha256Hex(big) + ".tci");
  const std::string indexBytes = base::readFile(base::joinPath(pub, (*ref)->Path)).value_or("");
  EXPECT_EQ((*ref)->SHA256, launcher::testing::sha256Hex(indexBytes));
  EXPECT_TRUE(launcher::openChunkIndex(indexBytes, **ref, manifest.Files[0]));

  // Again over the same folder: the index is no client file, and stays as it was.
  made = make();
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("fora do manifesto: tavuro-index/ (índices de blocos)\n"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("0 gravado(s), 1 já presente(s), 0 removido(s)"), std::string::npos) << made.err;
  // Still two, although the folder now also holds the first run's `manifest.json` and the index.
  EXPECT_EQ(manifestAt(out).Files.size(), 2u);

  // A new build of the pack: its index comes, the old one goes.
  const std::string rebuilt = big.substr(0, 1000) + "x" + big.substr(1000);
  // One byte inserted at offset 1000 gives the pack a new hash and so its index a new name. The
  // old name then belongs to no listed file, which is why this run both writes one and removes
  // one.
  dir.write("pub/Kelvaran1.pak", rebuilt);
  made = make();
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("1 gravado(s), 0 já presente(s), 1 removido(s)"), std::string::npos) << made.err;
  EXPECT_EQ(indexFiles(pub), std::vector<std::string>{launcher::testing::sha256Hex(rebuilt) + ".tci"});
}

TEST(CheckManifestCommand, ChecksEveryIndex) {
  support::TempDir dir;
  const std::string pub = dir.file("pub");
  dir.write("pub/a.pak", randomContent(kPackBytes, 2));
  dir.write("pub/b.pak", randomContent(kPackBytes, 3));
  const std::string out = base::joinPath(pub, "manifest.json");
  ASSERT_EQ(makeManifest(std::vector<std::string>{pub, "-o", out}).status, 0);
  const launcher::Manifest manifest = manifestAt(out);
  // Dereferences without checking, which is fine only for entries that have an index. Both packs
  // here are over the size limit.
  const auto indexOf = [&](std::size_t i) {
    return base::joinPath(pub, (*launcher::chunkIndexRefOf(manifest.Files[i]))->Path);
  };
  // Measured while both indexes are still whole, since one is damaged and the other deleted
  // further down.
  const std::int64_t indexBytes = static_cast<std::int64_t>(base::readFile(indexOf(0)).value_or("").size() +
                                                            base::readFile(indexOf(1)).value_or("").size());

  CommandResult checked = checkManifest(std::vector<std::string>{out});
  EXPECT_EQ(checked.status, 0) << checked.err;
  // The pack total appears twice because every listed file has an index: once as the size of the
  // client, once as the bytes the indexes cover.
  EXPECT_EQ(checked.out, base::Sprintf("manifesto ok: 2 arquivo(s), %d bytes\n"
                                       "índices de blocos ok: 2 arquivo(s), %d bytes de índice para %d bytes\n",
                                       2 * kPackBytes, indexBytes, 2 * kPackBytes));

  // Flipping one bit keeps the length, so the size cannot give the damage away and the hash has
  // to.
  std::string damaged = base::readFile(indexOf(1)).value_or("");
  damaged[100] = static_cast<char>(damaged[100] ^ 1);
  ASSERT_FALSE(base::writeFile(indexOf(1), damaged, base::kPublicFile));
  std::filesystem::remove(base::fsPath(indexOf(0)));
  // One index is missing and the other altered, and both must be reported: the check may not stop
  // at the first failure. The manifest itself is still good, so its line stays in the output while
  // the line for the indexes is gone.
  checked = checkManifest(std::vector<std::string>{out});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, base::Sprintf("manifesto ok: 2 arquivo(s), %d bytes\n", 2 * kPackBytes));
  EXPECT_TRUE(checked.err.starts_with("índice de blocos de a.pak: ")) << checked.err;
  EXPECT_NE(checked.err.find("índice de blocos de b.pak: o sha256 do índice não confere com o do manifesto\n"),
            std::string::npos)
      << checked.err;
}

TEST(DeepCheckCommand, FetchesTheIndexOfTheLargestFile) {
  support::TempDir dir;
  const std::string pub = dir.file("pub");
  dir.write("pub/a.pak", randomContent(kPackBytes, 4));
  dir.write("pub/b.txt", "b");
  const std::string out = base::joinPath(pub, "manifest.json");
  ASSERT_EQ(makeManifest(std::vector<std::string>{pub, "-o", out}).status, 0);
  auto server = support::HttpServer::start();
  ASSERT_TRUE(server);
  for (const auto& item : fs::recursive_directory_iterator(base::fsPath(pub))) {
    if (!item.is_regular_file()) continue;
    // The generic form has forward slashes on every platform, as the URL path needs.
    const std::string path = base::pathText(item.path().lexically_relative(base::fsPath(pub)).generic_u8string());
    (*server)->serveFile("/cliente/" + path, item.path());
  }
  const std::string config = base::Sprintf(
      R"({"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
      "client": {"manifestUrl": "%s"}, "lintwax": {"PortRewrites": [{"FromPort": 1, "ToPort": 2, "ToAddr": "100.64.0.1"}]}})",
      (*server)->url("/cliente/manifest.json"));
  const std::string configPath = dir.write("tavuro.json", config);
  // Counted from the index on disk, independently of the command, which has to reach the same
  // number through the server.
  const auto count =
      launcher::decodeChunkIndex(
          base::readFile(base::joinPath(pub, (*launcher::chunkIndexRefOf(manifestAt(out).Files[0]))->Path))
              .value_or(""))
          ->chunks.size();
  CommandResult checked = checkConfig(std::vector<std::string>{configPath, "--deep"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.out.find(base::Sprintf("índice de blocos de a.pak: ok (%d blocos)\n", count)), std::string::npos)
      << checked.out;

  (*server)->route("/cliente/" + (*launcher::chunkIndexRefOf(manifestAt(out).Files[0]))->Path, {.status = 404});
  // Only the index's address now answers 404. The manifest is still served, so the failure can
  // come from nothing but the index.
  checked = checkConfig(std::vector<std::string>{configPath, "--deep"});
  EXPECT_EQ(checked.status, kDeepCheckFailed);
  EXPECT_NE(checked.err.find("índice de blocos de a.pak: HTTP 404\n"), std::string::npos) << checked.err;
}

// What `diff` says a player at the old version downloads is what the launcher's sync then fetches.
TEST(DiffCommand, CountsWhatThePartialDownloadFetches) {
  support::TempDir dir;
  const std::string old = randomContent(kPackBytes, 5);
  std::string wanted = old;
  // Overwrites three stretches of 20,000 bytes in place, 60,000 in all, and leaves everything
  // between them as it was. The last one ends at 4,020,000, so the pack must be at least that long
  // to keep its size.
  for (const std::size_t at : {std::size_t{100'000}, std::size_t{2'000'000}, std::size_t{4'000'000}})
    wanted.replace(at, 20'000, randomContent(20'000, at));
  const std::string renamedWhole = randomContent(kPackBytes, 6);
  dir.write("old/a.pak", old);
  dir.write("old/antigo.pak", renamedWhole);
  dir.write("new/a.pak", wanted);
  dir.write("new/novo.pak", renamedWhole);  // renamed: its chunks come from the old name
  ASSERT_EQ(makeManifest(std::vector<std::string>{dir.file("old"), "-o", dir.file("old/manifest.json")}).status, 0);
  ASSERT_EQ(makeManifest(std::vector<std::string>{dir.file("new"), "-o", dir.file("new/manifest.json")}).status, 0);

  const CommandResult diffed =
      diffManifests(std::vector<std::string>{dir.file("old/manifest.json"), dir.file("new/manifest.json")});
  ASSERT_EQ(diffed.status, 0) << diffed.err;
  EXPECT_EQ(diffed.err, "");
  // In both patterns group 1 is the full size and group 2 the bytes left to fetch once old chunks
  // are reused.
  const std::regex changedLine(R"(~ a\.pak \((\d+) bytes; (\d+) com reaproveitamento\))");
  const std::regex renamedLine(R"(\+ novo\.pak \((\d+) bytes; (\d+) com reaproveitamento\))");
  // The matches point into `diffed.out`, which must stay alive and unchanged while they are read.
  std::smatch changed, renamed;
  ASSERT_TRUE(std::regex_search(diffed.out, changed, changedLine)) << diffed.out;
  ASSERT_TRUE(std::regex_search(diffed.out, renamed, renamedLine)) << diffed.out;
  const std::int64_t changedBytes = std::stoll(changed[2]);
  const std::int64_t renamedBytes = std::stoll(renamed[2]);
  EXPECT_LT(changedBytes, static_cast<std::int64_t>(kPackBytes / 10));
  // The total equals the plain sum of the two figures, so each file's figure already includes its
  // index.
  EXPECT_NE(diffed.out.find(base::Sprintf("a baixar com reaproveitamento de blocos: %d bytes (índices incluídos)\n",
                                          changedBytes + renamedBytes)),
            std::string::npos)
      << diffed.out;

  // The new version on a host; the player's folder as the old version left it.
  auto started = support::RangeHost::start();
  ASSERT_TRUE(started);
  support::RangeHost& host = **started;
  const launcher::Manifest next = manifestAt(dir.file("new/manifest.json"));
  for (const auto& item : fs::recursive_directory_iterator(base::fsPath(dir.file("new")))) {
    if (!item.is_regular_file()) continue;
    const std::string path =
        base::pathText(item.path().lexically_relative(base::fsPath(dir.file("new"))).generic_u8string());
    host.put("/c/" + path, base::readFile(base::pathText(item.path())).value_or(""));
  }
  // The player's folder as the old version left it, and the record of that sync.
  const std::string game = dir.file("old");
  const launcher::SyncedHashes record{{"a.pak", launcher::testing::sha256Hex(old)},
                                      {"antigo.pak", launcher::testing::sha256Hex(renamedWhole)}};
  // The host's counter is cumulative, so the sync's share is the difference.
  const std::int64_t before = host.bytesSent();
  // The manifest is passed in already decoded, so fetching it adds nothing to the count.
  const auto synced = launcher::syncClientFiles(
      base::Context::background(), next, host.url("/c/"), game, false, record, [](std::string_view) {},
      [](const launcher::ClientProgress*) {});
  ASSERT_TRUE(synced) << synced.error().message();
  // Exact on purpose: a single chunk or index fetched twice, or left out of the estimate, breaks
  // the equality.
  EXPECT_EQ(host.bytesSent() - before, changedBytes + renamedBytes);
  // Compared inside `EXPECT_TRUE` so that a mismatch does not print megabytes of random bytes.
  EXPECT_TRUE(base::readFile(launcher::manifestTarget(game, "a.pak")).value_or("") == wanted);
  EXPECT_TRUE(base::readFile(launcher::manifestTarget(game, "novo.pak")).value_or("") == renamedWhole);
}

}  // namespace
}  // namespace publish
