// Partial downloads through the whole file step: the synchronisation of a game folder whose files
// have chunk indexes, against a static host on loopback that answers ranges (or breaks them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_set>

#include "base/files.h"
#include "base/format.h"
#include "content/delta_fixture.h"
#include "filesync/delta_download.h"
#include "filesync/game_folder.h"
#include "filesync/sync.h"
#include "filesync/transfer_faults.h"
#include "publication/chunk_index_ref.h"
#include "publication/client_fixture.h"
#include "support/bad_link.h"
#include "support/range_host.h"
#include "support/raw_http_responder.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using support::RangeFault;
using testing::randomContent;

constexpr std::size_t kPackBytes = 512 * 1024;

// Where the owner's upload puts the client and its indexes.
constexpr std::string_view kPub = "/pub/";

class DeltaSync : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::RangeHost::start();
    ASSERT_TRUE(started);
    host = std::move(*started);
  }

  // Puts the content and the index on the host, as the owner's tool and upload do; gives the entry.
  ManifestFile publish(const std::string& path, const std::string& content) {
    return publishWith(path, content, testing::indexOf(dir, content));
  }
  ManifestFile publishWith(const std::string& path, const std::string& content, const ChunkIndex& index) {
    ManifestFile entry = testing::entryFor(path, content);
    const std::string indexBytes = encodeChunkIndex(index);
    indexSize = static_cast<std::int64_t>(indexBytes.size());
    const ChunkIndexRef ref{chunkIndexPathFor(entry.SHA256), indexSize, testing::sha256Hex(indexBytes)};
    entry.ChunkIndex = chunkIndexMember(ref);
    host->put(std::string(kPub) + path, content);
    host->put(std::string(kPub) + ref.Path, indexBytes);
    return entry;
  }

  std::string target(const std::string& path) const { return manifestTarget(client, path); }
  void leave(const std::string& path, const std::string& content) {
    ASSERT_FALSE(base::makeDirs(client, kGameFolderPerms));
    ASSERT_FALSE(base::writeFile(target(path), content, kClientFilePerms));
  }
  std::string contentAt(const std::string& path) const { return base::readFile(target(path)).value_or("<nada>"); }

  base::Result<int> sync(const Manifest& manifest, const std::optional<SyncedHashes>& synced,
                         const base::Context& ctx = base::Context::background()) {
    return syncFrom(host->url(kPub), manifest, synced, ctx);
  }
  base::Result<int> syncFrom(const std::string& base, const Manifest& manifest,
                             const std::optional<SyncedHashes>& synced,
                             const base::Context& ctx = base::Context::background()) {
    {
      std::lock_guard lock(mu);
      log.lines.clear();
      progress.clear();
    }
    return syncClientFiles(
        ctx, manifest, base, client, false, synced,
        [this](std::string_view line) {
          std::lock_guard lock(mu);
          log.lines.emplace_back(line);
        },
        [this](const ClientProgress* p) {
          std::lock_guard lock(mu);
          if (p) progress.push_back(*p);
          if (p && onProgress) onProgress(*p);
        },
        retry);
  }

  bool logged(std::string_view prefix, std::string_view suffix = "") {
    std::lock_guard lock(mu);
    return std::ranges::any_of(log.lines, [&](const std::string& line) {
      return line.starts_with(prefix) && line.ends_with(suffix) && line.size() >= prefix.size() + suffix.size();
    });
  }
  std::string allLines() {
    std::lock_guard lock(mu);
    std::string text;
    for (const std::string& line : log.lines) text += line + "\n";
    return text;
  }

  support::TempDir dir;
  std::unique_ptr<support::RangeHost> host;
  std::string client = dir.file("jogo");
  std::int64_t indexSize = 0;  // of the last index published
  std::mutex mu;
  testing::LogLines log;                 // guarded by mu
  std::vector<ClientProgress> progress;  // guarded by mu
  std::function<void(const ClientProgress&)> onProgress;
  RetryPolicy retry{.pause = [](const base::Context& ctx, std::chrono::milliseconds) { return ctx.err(); }};
};

// What a download of `wanted` must fetch with `seeds` on disk: the index, and every content of
// the new file that no seed has, once.
std::int64_t bytesToFetch(const support::TempDir& dir, const std::string& wanted, std::int64_t indexSize,
                          const std::vector<std::string>& seeds) {
  std::unordered_set<ChunkKey, ChunkKeyHash> held;
  for (const std::string& seed : seeds) {
    for (const IndexedChunk& chunk : testing::indexOf(dir, seed).chunks) held.insert(keyOf(chunk));
  }
  std::int64_t bytes = indexSize;
  for (const IndexedChunk& chunk : testing::indexOf(dir, wanted).chunks) {
    if (held.insert(keyOf(chunk)).second) bytes += chunk.length;
  }
  return bytes;
}

TEST_F(DeltaSync, RebuildsEachKindOfChangeFromWhatThePlayerHas) {
  const std::string old = randomContent(kPackBytes, 1);
  const auto cut = [&old](std::size_t from, std::size_t to) { return old.substr(from, to - from); };
  std::string overwritten = old;
  for (const std::size_t at : {std::size_t{60'000}, std::size_t{300'000}}) {
    overwritten.replace(at, 5000, randomContent(5000, at));
  }
  struct Case {
    std::string name;
    std::map<std::string, std::string> before;  // the game folder, all in the last sync's record
    std::string wanted;                         // the new a.pak
  } cases[] = {
      {"overwritten in place", {{"a.pak", old}}, overwritten},
      {"inserted near the start", {{"a.pak", old}}, cut(0, 3000) + randomContent(2000, 2) + cut(3000, kPackBytes)},
      {"deleted from the middle", {{"a.pak", old}}, cut(0, 200'000) + cut(230'000, kPackBytes)},
      {"appended", {{"a.pak", old}}, old + randomContent(30'000, 3)},
      {"reordered", {{"a.pak", old}}, cut(250'000, kPackBytes) + cut(0, 250'000)},
      {"changed everywhere", {{"a.pak", old}}, randomContent(kPackBytes, 4)},
      {"renamed: the old name is the seed", {{"antigo.pak", old}}, cut(0, 400'000) + randomContent(1000, 5)},
      {"no seed", {}, old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base::fsPath(client));
    SyncedHashes record;
    std::vector<std::string> seeds;
    for (const auto& [path, content] : c.before) {
      leave(path, content);
      record[path] = testing::sha256Hex(content);
      seeds.push_back(content);
    }
    const Manifest manifest{"2", 0, {publish("a.pak", c.wanted)}};
    const std::int64_t expected = bytesToFetch(dir, c.wanted, indexSize, seeds);
    const std::int64_t sentBefore = host->bytesSent();
    const std::size_t askedBefore = host->rangesAsked(std::string(kPub) + "a.pak").size();

    const auto written = sync(manifest, record);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, 1);
    EXPECT_TRUE(contentAt("a.pak") == c.wanted) << "a.pak differs from the new version";
    EXPECT_FALSE(std::filesystem::exists(base::fsPath(target("a.pak") + ".part")));
    const std::int64_t sent = host->bytesSent() - sentBefore;
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(
        logged(base::Sprintf("atualização parcial de a.pak: %d bytes reaproveitados, %d bytes baixados "
                             "(arquivo de %d bytes)",
                             static_cast<std::int64_t>(c.wanted.size()) - (sent - indexSize), sent, c.wanted.size())))
        << allLines();
    if (c.before.contains("a.pak") && c.before.at("a.pak").size() == c.wanted.size()) {
      // Listed from the record without being read: the partial download reads it once, as a seed.
      EXPECT_TRUE(logged("atualização: a.pak mudou no servidor, marcado para baixar")) << allLines();
    }
    EXPECT_EQ(host->rangesAsked(std::string(kPub) + "a.pak").size() > askedBefore, sent > indexSize);

    // The bar counts the bytes downloaded against the bytes to download, and never goes back.
    std::lock_guard lock(mu);
    std::vector<std::int64_t> done;
    for (const ClientProgress& p : progress) {
      if (p.Phase == kPhaseDownloading) done.push_back(p.BytesDone);
    }
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::ranges::is_sorted(done));
    EXPECT_EQ(progress.back().BytesDone, sent);
    EXPECT_EQ(progress.back().BytesTotal, sent);
    const auto verifyReads = std::ranges::count_if(progress, [](const ClientProgress& p) {
      return p.Phase == kPhaseVerifying && p.File == "a.pak" && p.BytesDone > 0 && p.FilesDone == 0;
    });
    EXPECT_EQ(verifyReads, 0) << "the old file was read before the partial download";
  }
}

// A part file that passes every chunk check but not the whole file's (an index that names other
// chunks than the manifest's file has) is deleted, and the file downloaded whole, once; when that
// fails too, the usual failure ends the step, and the old file is still there.
TEST_F(DeltaSync, APartFileThatFailsTheFinalCheckIsFollowedByOneWholeDownload) {
  const std::string old = randomContent(kPackBytes, 10);
  const std::string wanted = randomContent(kPackBytes, 11);
  for (const bool hostHasIt : {true, false}) {
    SCOPED_TRACE(hostHasIt ? "the host has the file" : "the host has another file");
    std::filesystem::remove_all(base::fsPath(client));
    leave("a.pak", old);
    ChunkIndex lying = testing::indexOf(dir, old);  // every chunk found in the old file
    const ChunkIndex honest = testing::indexOf(dir, wanted);
    lying.fileSha256 = honest.fileSha256;
    ManifestFile entry = publishWith("a.pak", wanted, lying);
    if (!hostHasIt) host->put(std::string(kPub) + "a.pak", randomContent(kPackBytes, 12));
    const std::int64_t sentBefore = host->bytesSent();
    const std::size_t askedBefore = host->rangesAsked(std::string(kPub) + "a.pak").size();

    const auto written = sync(Manifest{"2", 0, {entry}}, SyncedHashes{{"a.pak", testing::sha256Hex(old)}});
    EXPECT_TRUE(logged("atualização parcial de a.pak não conferiu; baixando o arquivo inteiro")) << allLines();
    EXPECT_EQ(host->bytesSent() - sentBefore, indexSize + static_cast<std::int64_t>(kPackBytes));
    const std::vector<std::string> asked = host->rangesAsked(std::string(kPub) + "a.pak");
    EXPECT_EQ(std::vector(asked.begin() + static_cast<std::ptrdiff_t>(askedBefore), asked.end()),
              std::vector<std::string>{""});  // every chunk was in the old file: no range, one whole download
    EXPECT_FALSE(std::filesystem::exists(base::fsPath(target("a.pak") + ".part")));
    if (hostHasIt) {
      ASSERT_TRUE(written) << written.error().message();
      EXPECT_TRUE(contentAt("a.pak") == wanted);
    } else {
      ASSERT_FALSE(written);
      EXPECT_TRUE(base::errors::as<corruptFileError>(written.error())) << written.error().message();
      EXPECT_TRUE(contentAt("a.pak") == old);
    }
  }
}

// Broken answers to ranges: each ends in a log line that says what happened and the whole file,
// never a wrong one. A fault that may pass is tried again and the partial download goes on.
TEST_F(DeltaSync, BrokenRangeAnswersEndInTheWholeFileOrATryAgain) {
  const std::string old = randomContent(kPackBytes, 20);
  std::string wanted = old;
  for (const std::size_t at : {std::size_t{50'000}, std::size_t{250'000}, std::size_t{450'000}}) {
    wanted.replace(at, 4000, randomContent(4000, at));
  }
  const std::string fallback = "atualização parcial de a.pak impossível (";
  const std::string whole = "; baixando o arquivo inteiro";
  // What follows the broken answer, as the requests for the file show.
  enum class Then {
    WholeDownload,  // one request asks for the rest of the file: no range, or an open one from
                    // the chunks the part file holds checked from its start (the host may log a
                    // range cancelled on another connection after it: connections are served by
                    // threads of their own)
    AnswerTaken,    // no other request: the 200 brought the file
    TriedAgain,     // ranges only: the partial download went on
  };
  struct Case {
    RangeFault fault;
    std::string prefix, suffix;  // of the line that tells it
    Then then;
  } cases[] = {
      {RangeFault::WrongBytes, fallback + "o servidor mandou bytes diferentes do índice", whole, Then::WholeDownload},
      {RangeFault::ShortBody, fallback + "o servidor anunciou ", whole, Then::WholeDownload},
      {RangeFault::OtherBounds, fallback + "o servidor mandou o intervalo \"bytes ", whole, Then::WholeDownload},
      {RangeFault::Multipart, fallback + "o servidor respondeu em várias partes", whole, Then::WholeDownload},
      {RangeFault::Refuse, fallback + "o servidor recusou o intervalo bytes=", whole, Then::WholeDownload},
      {RangeFault::IgnoreRanges,
       "atualização parcial de a.pak: o servidor não atende pedidos de intervalo; arquivo baixado inteiro", "",
       Then::AnswerTaken},
      {RangeFault::CutBody, "a.pak: ", "; tentando de novo em 1 s", Then::TriedAgain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::filesystem::remove_all(base::fsPath(client));
    leave("a.pak", old);
    const Manifest manifest{"2", 0, {publish("a.pak", wanted)}};
    host->fault(std::string(kPub) + "a.pak", c.fault, [](int n) { return n == 0; });
    const std::size_t askedBefore = host->rangesAsked(std::string(kPub) + "a.pak").size();

    const auto written = sync(manifest, SyncedHashes{{"a.pak", testing::sha256Hex(old)}});
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_TRUE(contentAt("a.pak") == wanted);
    EXPECT_TRUE(logged(c.prefix, c.suffix)) << allLines();
    std::vector<std::string> asked = host->rangesAsked(std::string(kPub) + "a.pak");
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(askedBefore));
    ASSERT_FALSE(asked.empty());
    switch (c.then) {
      case Then::WholeDownload:
        EXPECT_EQ(std::ranges::count_if(asked,
                                        [](const std::string& range) {
                                          return range.empty() ||
                                                 range.ends_with("-");  // "bytes=N-"; the partial ones end in a digit
                                        }),
                  1);
        break;
      case Then::AnswerTaken:
        EXPECT_EQ(asked.size(), 1u);
        break;
      case Then::TriedAgain:
        EXPECT_EQ(std::ranges::count(asked, ""), 0);
        EXPECT_GT(asked.size(), 3u);  // the three ranges went again
        break;
    }
  }
}

// A part file with good bytes meets a host that cannot deliver the rest: every answer cut after its
// status line (the index's too), or every 206 starting elsewhere than asked. The file fails, but
// the part file keeps its good bytes (cut back to the chunks checked from its start when the
// partial download had to give up), and a later run against a sound host downloads only the rest.
// A host whose partial ranges alone start elsewhere gets the rest of the file from that prefix in
// the same run.
TEST_F(DeltaSync, ACutHeadOrAMisplacedRangeKeepsThePartFilesGoodBytes) {
  const std::string wanted = randomContent(kPackBytes, 40);
  constexpr std::size_t kLeft = 300 * 1024;  // a cut download of an earlier run
  const auto cutHeads = support::RawHttpResponder::start({.bytes = "HTTP/1.1 200 OK\r\n"});
  ASSERT_TRUE(cutHeads);
  enum class Fault { CutHeads, EveryRangeMisplaced, PartialRangesMisplaced };
  const struct {
    std::string name;
    Fault fault;
  } cases[] = {
      {"every answer cut after its status line", Fault::CutHeads},
      {"every 206 starts elsewhere", Fault::EveryRangeMisplaced},
      {"the partial ranges start elsewhere", Fault::PartialRangesMisplaced},
  };
  const std::string path = std::string(kPub) + "a.pak";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base::fsPath(client));
    const Manifest manifest{"2", 0, {publish("a.pak", wanted)}};
    leave("a.pak.part", wanted.substr(0, kLeft));
    const std::size_t askedBefore = host->rangesAsked(path).size();
    // The first range asked, the partial download's, starts elsewhere; then every one, or none.
    host->fault(path, RangeFault::OtherBounds, [&c](int n) { return n == 0 || c.fault == Fault::EveryRangeMisplaced; });
    const auto first =
        syncFrom(c.fault == Fault::CutHeads ? (*cutHeads)->url(kPub) : host->url(kPub), manifest, std::nullopt);
    const std::string part = base::readFile(target("a.pak.part")).value_or("");
    std::vector<std::string> asked = host->rangesAsked(path);
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(askedBefore));
    if (c.fault == Fault::PartialRangesMisplaced) {
      ASSERT_TRUE(first) << first.error().message();
      EXPECT_TRUE(contentAt("a.pak") == wanted);
      ASSERT_EQ(asked.size(), 2u);
      const std::int64_t from = std::stoll(asked[1].substr(6));  // "bytes=FROM-"
      EXPECT_TRUE(asked[1].ends_with("-"));
      EXPECT_GE(from, static_cast<std::int64_t>(kLeft - testing::kSmallChunks.max));
      EXPECT_LE(from, static_cast<std::int64_t>(kLeft));
      continue;
    }
    ASSERT_FALSE(first);
    EXPECT_TRUE(base::errors::as<downloadError>(first.error())) << first.error().message();
    EXPECT_TRUE(isTransientFault(first.error())) << first.error().message();
    if (c.fault == Fault::CutHeads) {
      EXPECT_TRUE(part == wanted.substr(0, kLeft)) << "the part file changed: " << part.size() << " bytes";
    } else {
      EXPECT_EQ(first.error().message(), "a.pak: o servidor mandou um trecho diferente do pedido");
      EXPECT_GE(part.size(), kLeft - testing::kSmallChunks.max);
      EXPECT_LE(part.size(), kLeft);
      EXPECT_TRUE(part == wanted.substr(0, part.size())) << "the part file holds other bytes";
      EXPECT_TRUE(logged("atualização parcial de a.pak impossível (o servidor mandou o intervalo ")) << allLines();
    }

    host->fault(path, RangeFault::None);
    const std::int64_t sentBefore = host->bytesSent();
    const auto second = sync(manifest, std::nullopt);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE(contentAt("a.pak") == wanted);
    EXPECT_LE(host->bytesSent() - sentBefore,
              indexSize + static_cast<std::int64_t>(kPackBytes - kLeft + testing::kSmallChunks.max));
  }
}

// A range that hardly moves has stalled: tried again like any fault of a range, and a file whose
// ranges keep stalling ends the sync in its failure (limits shortened, as in sync_test.cpp).
TEST_F(DeltaSync, ARangeThatHardlyMovesEndsTheSyncInItsFailure) {
  retry.stall = {.window = std::chrono::milliseconds(250), .floorBytes = 64};
  const Manifest manifest{"2", 0, {publish("a.pak", randomContent(kPackBytes, 41))}};
  host->fault(std::string(kPub) + "a.pak", RangeFault::Drip);  // a byte every 20 ms, about 12 a window
  const auto written = sync(manifest, std::nullopt);
  ASSERT_FALSE(written);
  const std::string text = "a.pak: a transferência quase parou: menos de 64 bytes em 250ms";
  EXPECT_EQ(written.error().message(), text);
  std::lock_guard lock(mu);
  EXPECT_EQ(std::ranges::count_if(
                log.lines, [&](const std::string& line) { return line.starts_with(text + "; tentando de novo"); }),
            retry.tries - 1);
}

// Through a link that spoils about one answer in ten (resets, cuts anywhere in an answer, bodies
// longer than the file or the range), a sync of files rebuilt from ranges and files downloaded
// whole still brings every file in one run, whatever the seed that draws the faults.
TEST_F(DeltaSync, AFaultyLinkStillBringsEveryFileInOneRun) {
  const std::string oldPack = randomContent(2 * kPackBytes, 50);
  std::string newPack = oldPack;
  for (const std::size_t at : {std::size_t{100'000}, std::size_t{500'000}, std::size_t{900'000}}) {
    newPack.replace(at, 20'000, randomContent(20'000, at));
  }
  Manifest manifest{"2", 0, {publish("a.pak", newPack), publish("b.pak", randomContent(kPackBytes, 51))}};
  for (std::size_t i = 0; i < 24; ++i) {
    const std::string path = base::Sprintf("dados/f%02d.pak", i);
    const std::string content = randomContent(2000 + 1500 * i, 60 + i);
    host->put(std::string(kPub) + path, content);
    manifest.Files.push_back(testing::entryFor(path, content));
  }
  ASSERT_FALSE(validateManifest(manifest));
  std::set<support::BadLink::Fault> struck;
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) {
    SCOPED_TRACE(base::Sprintf("seed %d", seed));
    std::filesystem::remove_all(base::fsPath(client));
    leave("a.pak", oldPack);
    auto link = support::BadLink::start(host->port(), 10, seed);
    ASSERT_TRUE(link);
    const auto written = syncFrom((*link)->url(kPub), manifest, SyncedHashes{{"a.pak", testing::sha256Hex(oldPack)}});
    ASSERT_TRUE(written) << written.error().message() << "\n" << allLines();
    EXPECT_EQ(*written, static_cast<int>(manifest.Files.size()));
    for (const ManifestFile& entry : manifest.Files) {
      EXPECT_EQ(testing::sha256Hex(base::readFile(target(entry.Path)).value_or("")), entry.SHA256) << entry.Path;
    }
    for (const auto fault : (*link)->played()) struck.insert(fault);
  }
  EXPECT_EQ(struck.size(), 3u) << "every kind of fault struck at least once";
}

// A sync stopped in the middle of a large file with no seed (its ranges travelling at once) loses
// at most the chunks in flight: the next run takes every chunk the part file holds, whichever
// range brought it.
TEST_F(DeltaSync, AStoppedSyncResumesFromWhatEveryRangeBrought) {
  const std::string wanted = randomContent(9 * 1024 * 1024, 30);  // three ranges of at most 4 MiB
  const Manifest manifest{"2", 0, {publish("a.pak", wanted)}};
  const std::int64_t toFetch = indexSize + static_cast<std::int64_t>(wanted.size());

  auto [ctx, cancel] = base::withCancel(base::Context::background());
  std::int64_t firstRun = 0;  // guarded by mu
  onProgress = [&firstRun, &toFetch, stop = cancel](const ClientProgress& p) {
    if (p.Phase != kPhaseDownloading) return;
    firstRun = p.BytesDone;
    if (p.BytesDone > toFetch / 2) stop();
  };
  const auto stopped = sync(manifest, std::nullopt, ctx);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(base::errors::is(stopped.error(), base::ErrorKind::Canceled)) << stopped.error().message();
  EXPECT_FALSE(std::filesystem::exists(base::fsPath(target("a.pak"))));
  // More than one range travelled: the first holds at most 4 MiB.
  EXPECT_GE(host->rangesAsked(std::string(kPub) + "a.pak").size(), 2u);

  onProgress = nullptr;
  const std::int64_t sentBefore = host->bytesSent();
  const auto resumed = sync(manifest, std::nullopt);
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_TRUE(contentAt("a.pak") == wanted);
  // Lost: a chunk in flight per range, and the index fetched again.
  const std::int64_t lost = static_cast<std::int64_t>(kRangeTransfers * testing::kSmallChunks.max) + indexSize;
  EXPECT_LE(host->bytesSent() - sentBefore, toFetch - firstRun + lost);
}

}  // namespace
}  // namespace launcher
