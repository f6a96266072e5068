#include "filesync/delta_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "base/files.h"
#include "base/format.h"
#include "content/delta_fixture.h"
#include "filesync/chunk_sources.h"
#include "filesync/download.h"
#include "filesync/game_folder.h"
#include "filesync/transfer_faults.h"
#include "publication/chunk_index_ref.h"
#include "publication/client_fixture.h"
#include "publication/manifest_names.h"
#include "support/range_host.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using support::RangeFault;
using testing::randomContent;

// Small ranges, so that files of a few hundred KiB travel as many ranges, several at once.
constexpr DeltaLimits kTestLimits{.transfers = 3, .maxRangeBytes = 96 * 1024};
constexpr std::size_t kPackBytes = 512 * 1024;

struct Published {
  ManifestFile entry;
  DeltaSource source;
  std::string indexBytes;
  ChunkIndex index;
};

class DeltaDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::RangeHost::start();
    ASSERT_TRUE(started);
    host = std::move(*started);
    ASSERT_FALSE(base::makeDirs(dir.file("jogo"), kGameFolderPerms));
  }

  // Puts the content and its index on the host, as the owner's tool and upload do.
  Published publish(const std::string& content, const std::string& path = "a.pak") {
    Published published;
    published.index = testing::indexOf(dir, content);
    published.indexBytes = encodeChunkIndex(published.index);
    published.entry = testing::entryFor(path, content);
    const ChunkIndexRef ref{chunkIndexPathFor(published.entry.SHA256),
                            static_cast<std::int64_t>(published.indexBytes.size()),
                            testing::sha256Hex(published.indexBytes)};
    published.entry.ChunkIndex = chunkIndexMember(ref);
    host->put("/c/" + path, content);
    host->put("/c/" + ref.Path, published.indexBytes);
    published.source = deltaSourceFor(host->url("/c/"), published.entry, logs.func()).value();
    return published;
  }

  std::string target(const std::string& path = "a.pak") const { return manifestTarget(dir.file("jogo"), path); }
  std::string part() const { return target() + std::string(kPartSuffix); }

  base::Result<DeltaOutcome> run(const Published& published, const std::vector<std::string>& seeds,
                                 const base::Context& ctx = base::Context::background()) {
    return deltaDownload(ctx, client, published.source, part(), published.entry, seeds, progress, logs.func(),
                         kTestLimits);
  }

  std::string partContent() const { return base::readFile(part()).value_or("<sem part>"); }

  support::TempDir dir;
  std::unique_ptr<support::RangeHost> host;
  sys::HttpClient client;
  testing::LogLines logs;
  std::mutex reportsMu;
  std::vector<std::int64_t> planned;  // guarded by reportsMu
  std::vector<std::int64_t> fetched;  // guarded by reportsMu
  DeltaProgress progress{[this](std::int64_t bytes) {
                           std::lock_guard lock(reportsMu);
                           planned.push_back(bytes);
                         },
                         [this](std::int64_t bytes) {
                           std::lock_guard lock(reportsMu);
                           fetched.push_back(bytes);
                         }};
};

// What a download from `old` to `wanted` must fetch: the index, and every content of the new file
// that the old one lacks, once.
std::int64_t bytesToFetch(const Published& published, const ChunkIndex* old) {
  std::unordered_set<ChunkKey, ChunkKeyHash> held;
  if (old) {
    for (const IndexedChunk& chunk : old->chunks) held.insert(keyOf(chunk));
  }
  std::int64_t bytes = static_cast<std::int64_t>(published.indexBytes.size());
  for (const IndexedChunk& chunk : published.index.chunks) {
    if (held.insert(keyOf(chunk)).second) bytes += chunk.length;
  }
  return bytes;
}

TEST_F(DeltaDownload, BuildsTheNewFileFromTheOldOneAndRangesOfTheRest) {
  const std::string base = randomContent(kPackBytes, 10);
  const auto overwritten = [&base] {
    std::string text = base;
    for (const std::size_t at : {std::size_t{50'000}, std::size_t{200'000}, std::size_t{400'000}})
      text.replace(at, 4096, randomContent(4096, at));
    return text;
  };
  const auto cut = [&base](std::size_t from, std::size_t to) { return base.substr(from, to - from); };
  struct Case {
    std::string name;
    std::optional<std::string> old;  // none: no file there yet
    std::string wanted;
    int regions;           // changed regions, each allowed two average chunks beyond its own bytes
    std::int64_t changed;  // bytes of the new file that the old one does not have
  } cases[] = {
      {"a few regions overwritten in place", base, overwritten(), 3, 3 * 4096},
      {"bytes inserted near the start", base, cut(0, 5000) + randomContent(3000, 1) + cut(5000, kPackBytes), 1, 3000},
      {"a block deleted from the middle", base, cut(0, 250'000) + cut(270'000, kPackBytes), 1, 0},
      {"data appended", base, base + randomContent(40'000, 2), 1, 40'000},
      {"blocks reordered", base,
       cut(0, 100'000) + cut(300'000, 400'000) + cut(200'000, 300'000) + cut(100'000, 200'000) +
           cut(400'000, kPackBytes),
       3, 0},
      {"new content repeated: it travels once", base, base + randomContent(100'000, 3) + randomContent(100'000, 3), 2,
       100'000},
      {"nothing changed", base, base, 0, 0},
      {"changed everywhere", base, randomContent(kPackBytes, 11), 0, static_cast<std::int64_t>(kPackBytes)},
      {"no file yet", std::nullopt, base, 0, static_cast<std::int64_t>(kPackBytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(base::fsPath(part()));
    std::filesystem::remove(base::fsPath(target()));
    if (c.old) {
      ASSERT_FALSE(base::writeFile(target(), *c.old, kClientFilePerms));
    }
    const Published published = publish(c.wanted);
    const std::optional<ChunkIndex> oldIndex = c.old ? std::optional(testing::indexOf(dir, *c.old)) : std::nullopt;
    const std::int64_t sentBefore = host->bytesSent();
    logs.lines.clear();

    const auto outcome = run(published, {target()});
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(partContent(), c.wanted);
    EXPECT_EQ(base::readFile(target()).value_or(""), c.old.value_or(""));  // untouched until the rename
    EXPECT_FALSE(outcome->whole);
    EXPECT_EQ(outcome->sha256, published.entry.SHA256);  // taken on the way: no read-back
    EXPECT_EQ(host->bytesSent() - sentBefore, outcome->fetched);
    EXPECT_EQ(outcome->fetched, bytesToFetch(published, oldIndex ? &*oldIndex : nullptr));
    EXPECT_EQ(outcome->reused + outcome->fetched - static_cast<std::int64_t>(published.indexBytes.size()),
              static_cast<std::int64_t>(c.wanted.size()));
    EXPECT_LE(outcome->fetched, c.changed + 2 * c.regions * static_cast<std::int64_t>(testing::kSmallChunks.avg) +
                                    static_cast<std::int64_t>(published.indexBytes.size()));
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_EQ(logs.lines[0], base::Sprintf("atualização parcial de a.pak: %d bytes reaproveitados, %d bytes baixados "
                                           "(arquivo de %d bytes)",
                                           outcome->reused, outcome->fetched, c.wanted.size()));
    std::lock_guard lock(reportsMu);
    ASSERT_FALSE(planned.empty());
    EXPECT_EQ(planned.back(), outcome->fetched);
    ASSERT_FALSE(fetched.empty());
    EXPECT_TRUE(std::ranges::is_sorted(fetched));
    EXPECT_EQ(fetched.back(), outcome->fetched);
    planned.clear();
    fetched.clear();
  }
}

TEST_F(DeltaDownload, TakesWhatARenamedOrSplitPackHolds) {
  const std::string first = randomContent(kPackBytes / 2, 20);
  const std::string second = randomContent(kPackBytes / 2, 21);
  // The record of the last sync lists the two packs; the new manifest has one in their place.
  ASSERT_FALSE(base::writeFile(target("antigo1.pak"), first, kClientFilePerms));
  ASSERT_FALSE(base::writeFile(target("antigo2.pak"), second, kClientFilePerms));
  const Published published = publish(first + second);
  Manifest manifest{"2", 0, {published.entry}};
  const std::string hash = published.entry.SHA256.text();
  const SyncedHashes synced{{"antigo1.pak", hash}, {"antigo2.pak", hash}, {"a.pak", hash}, {"../fora.pak", hash}};
  const std::vector<std::string> seeds = seedPathsFor(dir.file("jogo"), published.entry, manifest, synced);
  EXPECT_EQ(seeds, (std::vector<std::string>{target(), target("antigo1.pak"), target("antigo2.pak")}));

  const auto outcome = run(published, seeds);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(partContent(), first + second);
  // Only the chunk where the two packs meet travels.
  EXPECT_LE(outcome->fetched, static_cast<std::int64_t>(published.indexBytes.size() + 2 * testing::kSmallChunks.max));
}

TEST_F(DeltaDownload, AResumedRunFetchesOnlyWhatTheKilledOneLeftUnfinished) {
  const std::string old = randomContent(kPackBytes, 30);
  std::string wanted = randomContent(kPackBytes, 31);
  wanted.replace(0, 100'000, old.substr(0, 100'000));  // some of it comes from the seed
  ASSERT_FALSE(base::writeFile(target(), old, kClientFilePerms));
  const Published published = publish(wanted);
  const ChunkIndex oldIndex = testing::indexOf(dir, old);
  const std::int64_t toFetch = bytesToFetch(published, &oldIndex);

  auto [ctx, cancel] = base::withCancel(base::Context::background());
  std::int64_t firstRun = 0;
  DeltaProgress stopHalfway{[](std::int64_t) {},
                            [&, stop = cancel](std::int64_t bytes) {
                              firstRun = bytes;
                              if (bytes > toFetch / 2) stop();
                            }};
  const auto killed = deltaDownload(ctx, client, published.source, part(), published.entry, {target()}, stopHalfway,
                                    logs.func(), kTestLimits);
  ASSERT_FALSE(killed);
  EXPECT_TRUE(base::errors::is(killed.error(), base::ErrorKind::Canceled)) << killed.error().message();

  // A write the kill tore: the chunk it hit is fetched again, not taken.
  std::string left = partContent();
  ASSERT_GT(left.size(), 200'000u);
  left[150'000] = static_cast<char>(left[150'000] ^ 0x55);
  ASSERT_FALSE(base::writeFile(part(), left, kClientFilePerms));

  const auto resumed = run(published, {target()});
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_EQ(partContent(), wanted);
  EXPECT_EQ(resumed->sha256, published.entry.SHA256);  // the kept chunks counted too
  // Lost: the chunks in flight at the kill and the torn one, and the index fetched twice.
  const auto lost =
      static_cast<std::int64_t>((kTestLimits.transfers + 1) * testing::kSmallChunks.max + published.indexBytes.size());
  EXPECT_LE(firstRun + resumed->fetched, toFetch + lost);
}

TEST_F(DeltaDownload, TakesTheWholeAnswerOfAServerWithoutRanges) {
  const std::string wanted = randomContent(kPackBytes, 40);
  ASSERT_FALSE(base::writeFile(target(), randomContent(kPackBytes, 41), kClientFilePerms));
  const Published published = publish(wanted);
  host->fault("/c/a.pak", RangeFault::IgnoreRanges);
  const auto outcome = run(published, {target()});
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_TRUE(outcome->whole);
  EXPECT_EQ(partContent(), wanted);
  EXPECT_FALSE(outcome->sha256);  // the answer rewrote the part file: the final check reads it
  // Asked once: the other ranges waited for the first answer.
  EXPECT_EQ(host->rangesAsked("/c/a.pak").size(), 1u);
  EXPECT_EQ(outcome->fetched, static_cast<std::int64_t>(published.indexBytes.size() + wanted.size()));
  std::lock_guard lock(reportsMu);
  EXPECT_EQ(planned.back(), outcome->fetched);
}

TEST_F(DeltaDownload, FallsBackToTheWholeFileOnABrokenHostOrIndex) {
  const std::string old = randomContent(kPackBytes, 50);
  const std::string wanted = randomContent(kPackBytes, 51);
  ASSERT_FALSE(base::writeFile(target(), old, kClientFilePerms));
  struct Case {
    std::string name;
    std::function<void(Published&)> breakIt;
    std::string_view why;
  } cases[] = {
      {"wrong bytes in the first range", [&](Published&) { host->fault("/c/a.pak", RangeFault::WrongBytes); },
       "o servidor mandou bytes diferentes do índice no bloco de "},
      {"wrong bytes in a later range",
       [&](Published&) { host->fault("/c/a.pak", RangeFault::WrongBytes, [](int n) { return n >= 3; }); },
       "o servidor mandou bytes diferentes do índice no bloco de "},
      {"a short range", [&](Published&) { host->fault("/c/a.pak", RangeFault::ShortBody); }, "o servidor anunciou "},
      {"a range of other bounds", [&](Published&) { host->fault("/c/a.pak", RangeFault::OtherBounds); },
       "o servidor mandou o intervalo \"bytes 1-"},
      {"a multipart answer", [&](Published&) { host->fault("/c/a.pak", RangeFault::Multipart); },
       "o servidor respondeu em várias partes (multipart/byteranges) a um só intervalo"},
      {"a refused range", [&](Published&) { host->fault("/c/a.pak", RangeFault::Refuse); },
       "o servidor recusou o intervalo bytes=0-"},
      {"no index on the host", [](Published& p) { p.source.indexUrl += ".nada"; }, "HTTP 404"},
      {"an index of another hash",
       [&](Published& p) {
         std::string bytes = p.indexBytes;
         bytes.back() = static_cast<char>(bytes.back() ^ 1);
         host->put("/c/" + p.source.index.Path, bytes);
       },
       "o sha256 do índice não confere com o do manifesto"},
      {"an index over its size",
       [&](Published& p) { host->put("/c/" + p.source.index.Path, p.indexBytes + std::string(20, 'x')); },
       "o índice tem mais que os "},
      {"an index cut short", [&](Published& p) { host->put("/c/" + p.source.index.Path, p.indexBytes.substr(0, 100)); },
       "o índice tem 100 bytes, e o manifesto diz "},
      {"an index whose chunks do not add up, with its own hash",
       [&](Published& p) {
         ChunkIndex bad = p.index;
         bad.chunks.pop_back();
         const std::string bytes = encodeChunkIndex(bad);
         host->put("/c/" + p.source.index.Path, bytes);
         p.source.index.Size = static_cast<std::int64_t>(bytes.size());
         p.source.index.SHA256 = testing::sha256Hex(bytes);
       },
       "os blocos do índice somam "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(base::fsPath(part()));
    host->fault("/c/a.pak", RangeFault::None);
    Published published = publish(wanted);
    c.breakIt(published);
    logs.lines.clear();
    const auto outcome = run(published, {target()});
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(base::errors::as<deltaFallbackError>(outcome.error())) << outcome.error().message();
    EXPECT_TRUE(outcome.error().message().starts_with(c.why)) << outcome.error().message();
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_EQ(logs.lines[0], base::Sprintf("atualização parcial de a.pak impossível (%v); baixando o arquivo inteiro",
                                           outcome.error()));
    EXPECT_EQ(base::readFile(target()).value_or(""), old);
  }
}

TEST_F(DeltaDownload, ATransferFaultIsADownloadErrorAndTheRetryGoesOn) {
  const std::string wanted = randomContent(kPackBytes, 60);
  const Published published = publish(wanted);
  struct Case {
    RangeFault fault;
    std::string_view error;
  } cases[] = {
      {RangeFault::NotFound, "a.pak: HTTP 404"},
      {RangeFault::CutBody, "a.pak: "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(base::fsPath(part()));
    // By the sixth request three ranges have landed, whatever the order of the transfers.
    host->fault("/c/a.pak", c.fault, [](int n) { return n == 5; });
    const auto failed = run(published, {});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(base::errors::as<downloadError>(failed.error())) << failed.error().message();
    EXPECT_FALSE(base::errors::as<deltaFallbackError>(failed.error())) << failed.error().message();
    EXPECT_TRUE(failed.error().message().starts_with(c.error)) << failed.error().message();

    host->fault("/c/a.pak", RangeFault::None);
    const auto retried = run(published, {});
    ASSERT_TRUE(retried) << retried.error().message();
    EXPECT_EQ(partContent(), wanted);
    EXPECT_GT(retried->reused, 0);  // what the failed run checked in stays
  }
}

TEST_F(DeltaDownload, AMalformedMemberCostsOnlyThePartialRoute) {
  ManifestFile entry = testing::entryFor("a.pak", "x");
  EXPECT_FALSE(deltaSourceFor(host->url("/c/"), entry, logs.func()));
  EXPECT_TRUE(logs.lines.empty());

  entry.ChunkIndex.text = R"({"path":"../x.tci","size":84,"sha256":"00"})";
  EXPECT_FALSE(deltaSourceFor(host->url("/c/"), entry, logs.func()));
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_TRUE(logs.lines[0].starts_with("atualização parcial de a.pak impossível (chunkIndex inválido: "))
      << logs.lines[0];

  entry.ChunkIndex = chunkIndexMember({"tavuro-index/i j.tci", 84, std::string(64, 'c')});
  const auto source = deltaSourceFor(host->url("/c/"), entry, logs.func());
  ASSERT_TRUE(source);
  EXPECT_EQ(source->fileUrl, host->url("/c/a.pak"));
  EXPECT_EQ(source->indexUrl, host->url("/c/tavuro-index/i%20j.tci"));
  EXPECT_FALSE(deltaSourceFor(dir.path(), entry, logs.func())) << "a local folder is copied whole";
}

}  // namespace
}  // namespace launcher
