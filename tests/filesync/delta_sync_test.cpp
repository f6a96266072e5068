// Partial downloads through the whole file step: the synchronisation of a game folder whose files
// have chunk indexes, against a static host on loopback that answers ranges (or breaks them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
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
#include "support/range_host.h"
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
    {
      std::lock_guard lock(mu);
      log.lines.clear();
      progress.clear();
    }
    return syncClientFiles(
        ctx, manifest, host->url(kPub), client, false, synced,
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
  const RetryPolicy retry{.pause = [](const base::Context& ctx, std::chrono::milliseconds) { return ctx.err(); }};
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
