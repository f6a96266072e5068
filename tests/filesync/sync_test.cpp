#include "filesync/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/signal.h"
#include "filesync/client_files.h"
#include "filesync/game_folder.h"
#include "filesync/transfer_faults.h"
#include "launcher/launcher.h"
#include "publication/client_fixture.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "sys/file_lock.h"

namespace launcher {

// For comparing and printing the progress records the tests collect.
bool operator==(const ClientProgress& a, const ClientProgress& b) {
  return a.Phase == b.Phase && a.File == b.File && a.FilesDone == b.FilesDone && a.FilesTotal == b.FilesTotal &&
         a.BytesDone == b.BytesDone && a.BytesTotal == b.BytesTotal;
}

void PrintTo(const ClientProgress& p, std::ostream* out) {
  *out << p.Phase << " " << p.File << " " << p.FilesDone << "/" << p.FilesTotal << " " << p.BytesDone << "/"
       << p.BytesTotal;
}

namespace {

// The paths of the lines "arquivo baixado (k/total): PATH", which must be numbered 1..total in
// the order the files finished, each path once; fails the test otherwise.
std::set<std::string> downloadedPaths(const std::vector<std::string>& lines, std::size_t total) {
  std::set<std::string> paths;
  EXPECT_EQ(lines.size(), total);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string prefix = base::Sprintf("arquivo baixado (%d/%d): ", k + 1, total);
    EXPECT_TRUE(lines[k].starts_with(prefix)) << lines[k];
    if (lines[k].starts_with(prefix)) paths.insert(lines[k].substr(prefix.size()));
  }
  EXPECT_EQ(paths.size(), lines.size());
  return paths;
}

using testing::contentOf;
using testing::entryFor;
using testing::LogLines;

// A published client of three files, a game folder and a state folder.
class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::HttpServer::start();
    ASSERT_TRUE(started);
    server = std::move(*started);
    for (const auto& [path, content] : files) {
      manifest.Files.push_back(entryFor(path, content));
      server->serveBlob("/pub/" + path, content);
    }
    ASSERT_FALSE(validateManifest(manifest));
  }

  void fillGameFolder() {
    for (const auto& [path, content] : files) {
      ASSERT_FALSE(
          base::makeDirs(base::pathText(base::fsPath(manifestTarget(client, path)).parent_path()), kGameFolderPerms));
      ASSERT_FALSE(base::writeFile(manifestTarget(client, path), content, kClientFilePerms));
    }
  }

  base::Result<int> sync(bool repair, const std::optional<SyncedHashes>& synced,
                         const base::Context& ctx = base::Context::background()) {
    progress.clear();
    log.lines.clear();
    pauses.clear();
    return syncClientFiles(
        ctx, manifest, server->url("/pub/"), client, repair, synced, log.func(),
        [this](const ClientProgress* p) { progress.push_back(*p); }, retry);
  }

  // Reports beyond the one per entry come from chunks read while hashing (the last report, with
  // every check done, names no file read); in manifest order.
  std::vector<std::string> filesRead() const {
    std::vector<std::string> read;
    for (const ManifestFile& entry : manifest.Files) {
      const auto reports = std::ranges::count_if(progress, [&](const ClientProgress& p) {
        return p.Phase == "verificando" && p.File == entry.Path && p.FilesDone < p.FilesTotal;
      });
      if (reports > 1) read.push_back(entry.Path);
    }
    return read;
  }

  SyncedHashes hashesOf(const Manifest& m) const {
    SyncedHashes hashes;
    for (const auto& file : m.Files) hashes[file.Path] = file.SHA256.text();
    return hashes;
  }

  const std::vector<std::pair<std::string, std::string>> files = {
      {"Kelvaran.exe", contentOf(300, 'k')},
      {"data/um.pak", contentOf(200, 'u')},
      {"data/dois.pak", contentOf(100, 'd')},
  };
  support::TempDir dir;
  std::unique_ptr<support::HttpServer> server;
  Manifest manifest;
  std::string client = dir.file("jogo");
  LogLines log;
  std::vector<ClientProgress> progress;
  // The pauses before new tries, taken at once.
  std::mutex pausesMu;
  std::vector<std::chrono::milliseconds> pauses;  // guarded by pausesMu
  const RetryPolicy retry{.pause = [this](const base::Context& ctx, std::chrono::milliseconds pause) {
    std::lock_guard lock(pausesMu);
    pauses.push_back(pause);
    return ctx.err();
  }};
};

// Without a record nothing vouches for a file of the right size (a client copied from an older
// zip has the same sizes), so every such file is read once; the record then spares later starts.
// An empty state folder, none at all, and one left by a first run that failed before the record
// was written (its manifest-cache.json already matches the manifest) all count as no record.
TEST_F(Sync, WithoutARecordEverySameSizeFileIsReadOnce) {
  const struct {
    std::string name;
    std::string state;
  } cases[] = {
      {"new state folder", "state-new"},
      {"no state folder", ""},
      {"state of a failed first run", "state-failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fillGameFolder();
    const std::string stale = contentOf(200, 'v');  // the old release's file, same size
    ASSERT_FALSE(base::writeFile(manifestTarget(client, "data/um.pak"), stale, kClientFilePerms));
    const std::string state = c.state.empty() ? "" : dir.file(c.state);
    const std::string manifestFile = dir.write("manifest.json", base::json::encode(manifest));
    if (c.state == "state-failed")
      dir.write("state-failed/" + std::string(kManifestCacheName), base::json::encode(manifest));
    const auto run = [&] {
      progress.clear();
      log.lines.clear();
      return updateClientFiles(base::Context::background(), {manifestFile, server->url("/pub/"), client, state, false},
                               log.func(), [&](const ClientProgress* p) {
                                 if (p) progress.push_back(*p);
                               });
    };
    const auto first = run();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(filesRead(), (std::vector<std::string>{"Kelvaran.exe", "data/um.pak", "data/dois.pak"}));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"manifesto lido (3 arquivo(s))",
                                        "primeira verificação: data/um.pak com conteúdo diferente, marcado para baixar",
                                        "arquivo baixado (1/1): data/um.pak"}));
    EXPECT_EQ(base::readFile(manifestTarget(client, "data/um.pak")).value_or(""), files[1].second);
    if (state.empty()) continue;

    const auto recorded =
        base::json::decode<SyncedHashes>(base::readFile(base::joinPath(state, kSyncedHashesName)).value_or(""));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, hashesOf(manifest));
    const std::size_t requested = server->requests().size();
    const auto second = run();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, 0);
    EXPECT_TRUE(filesRead().empty());
    EXPECT_EQ(server->requests().size(), requested);
  }
}

TEST_F(Sync, ProgressRecordsFollowTheTable) {
  fillGameFolder();
  ASSERT_TRUE(std::filesystem::remove(base::fsPath(manifestTarget(client, "data/um.pak"))));
  const auto written = sync(false, hashesOf(manifest));
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, 1);
  const std::vector<ClientProgress> want = {
      {"verificando", "Kelvaran.exe", 0, 3, 0, 600},    {"verificando", "data/um.pak", 1, 3, 300, 600},
      {"verificando", "data/dois.pak", 2, 3, 300, 600}, {"verificando", "data/dois.pak", 3, 3, 400, 600},
      {"baixando", "data/um.pak", 0, 1, 0, 200},        {"baixando", "data/um.pak", 0, 1, 200, 200},
      {"baixando", "data/um.pak", 1, 1, 200, 200},
  };
  EXPECT_EQ(progress, want);
  EXPECT_EQ(log.lines, std::vector<std::string>{"arquivo baixado (1/1): data/um.pak"});
}

// A file that grows between its size check and its read counts no more than its size, and the
// last record of the check shows every entry done.
TEST_F(Sync, TheCheckCountsNoMoreThanTheTotal) {
  fillGameFolder();
  const std::string grown = manifestTarget(client, "data/um.pak");
  bool appended = false;
  std::vector<ClientProgress> checks;
  const auto written = syncClientFiles(
      base::Context::background(), manifest, server->url("/pub/"), client, true, std::nullopt, log.func(),
      [&](const ClientProgress* p) {
        if (p->Phase != "verificando") return;
        checks.push_back(*p);
        // The last entry is looked at once the others' sizes were checked, before any is read.
        if (p->File == "data/dois.pak" && !appended) {
          appended = true;
          std::ofstream(base::fsPath(grown), std::ios::app | std::ios::binary) << std::string(1000, 'g');
        }
      },
      retry);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, 1);
  ASSERT_TRUE(appended);
  for (const ClientProgress& p : checks) EXPECT_LE(p.BytesDone, p.BytesTotal) << ::testing::PrintToString(p);
  EXPECT_EQ(checks.back(), (ClientProgress{"verificando", checks.back().File, 3, 3, 600, 600}));
  EXPECT_EQ(base::readFile(grown).value_or(""), files[1].second);
}

TEST_F(Sync, AChangedHashReadsOnlyThatFile) {
  fillGameFolder();
  SyncedHashes before = hashesOf(manifest);
  // The server published new content of the same size for data/um.pak.
  const std::string fresh = contentOf(200, 'n');
  manifest.Files[1] = entryFor("data/um.pak", fresh);
  server->serveBlob("/pub/data/um.pak", fresh);

  const auto written = sync(false, before);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, 1);
  EXPECT_EQ(filesRead(), std::vector<std::string>{"data/um.pak"});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"atualização: data/um.pak mudou no servidor, marcado para baixar",
                                                 "arquivo baixado (1/1): data/um.pak"}));
  EXPECT_EQ(base::readFile(manifestTarget(client, "data/um.pak")).value_or(""), fresh);
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].path, "/pub/data/um.pak");

  // A path missing from the record is read too, and a match needs nothing more.
  before.erase("Kelvaran.exe");
  before["data/um.pak"] = manifest.Files[1].SHA256.text();
  ASSERT_EQ(sync(false, before).value_or(-1), 0);
  EXPECT_EQ(filesRead(), std::vector<std::string>{"Kelvaran.exe"});
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Sync, RepairReadsEveryFile) {
  fillGameFolder();
  // Corrupted in place with its size unchanged: only a repair notices.
  ASSERT_FALSE(base::writeFile(manifestTarget(client, "data/dois.pak"), contentOf(100, 'x'), kClientFilePerms));
  ASSERT_EQ(sync(false, hashesOf(manifest)).value_or(-1), 0);
  EXPECT_TRUE(filesRead().empty());

  const auto written = sync(true, hashesOf(manifest));
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, 1);
  EXPECT_EQ(filesRead(), (std::vector<std::string>{"Kelvaran.exe", "data/um.pak", "data/dois.pak"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"reparo: data/dois.pak com conteúdo diferente, marcado para baixar",
                                                 "arquivo baixado (1/1): data/dois.pak"}));
  EXPECT_EQ(base::readFile(manifestTarget(client, "data/dois.pak")).value_or(""), files[2].second);
  EXPECT_EQ(clientFilesNote(true, *written), "Reparo concluído: 1 arquivo(s) reparado(s).");
  EXPECT_EQ(clientFilesNote(true, 0), "Reparo concluído: todos os arquivos estão íntegros.");
  EXPECT_EQ(clientFilesNote(false, 2), "Baixado(s) 2 arquivo(s) do cliente.");
}

TEST_F(Sync, MissingAndResizedFilesDownloadWithoutBeingRead) {
  fillGameFolder();
  ASSERT_FALSE(base::writeFile(manifestTarget(client, "Kelvaran.exe"), "short", kClientFilePerms));
  ASSERT_TRUE(std::filesystem::remove(base::fsPath(manifestTarget(client, "data/dois.pak"))));
  const auto written = sync(true, std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 2);
  EXPECT_EQ(filesRead(), std::vector<std::string>{"data/um.pak"});
  EXPECT_EQ(downloadedPaths(log.lines, 2), (std::set<std::string>{"Kelvaran.exe", "data/dois.pak"}));
}

TEST_F(Sync, FailuresKeepTheRecordAndSayWhy) {
  const std::string state = dir.file("state");
  const std::string recorded = R"({"old":")" + std::string(64, 'a') + R"("})";
  dir.write("state/client-synced.json", recorded);
  const std::string manifestFile = dir.write("manifest.json", base::json::encode(manifest));
  server->route("/pub/data/um.pak", {.status = 404});
  const auto failed =
      updateClientFiles(base::Context::background(), {manifestFile, server->url("/pub"), client, state, false},
                        log.func(), [](const ClientProgress*) {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "data/um.pak: HTTP 404");
  EXPECT_EQ(base::readFile(base::joinPath(state, kSyncedHashesName)).value_or(""), recorded);

  const std::string blocker = dir.write("file", "x");
  client = base::joinPath(blocker, "jogo");
  const auto blocked = sync(false, std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message().starts_with("não consegui criar a pasta do jogo: "))
      << blocked.error().message();
}

// Two runs on one state folder would move each other's part files away; the second is refused at
// once and touches nothing, and the lock is free again when the first ends.
TEST_F(Sync, ASecondRunOnTheStateFolderIsRefused) {
  const std::string state = dir.file("state");
  ASSERT_FALSE(base::makeDirs(state, base::kOwnerOnlyDir));
  const std::string manifestFile = dir.write("manifest.json", base::json::encode(manifest));
  const ClientFilesRequest request{manifestFile, server->url("/pub/"), client, state, false};
  {
    auto other = sys::FileLock::tryLock(base::joinPath(state, kClientFilesLockName));
    ASSERT_TRUE(other && *other);
    const auto refused =
        updateClientFiles(base::Context::background(), request, log.func(), [](const ClientProgress*) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), kClientFilesBusyText);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(base::readFile(base::joinPath(state, kSyncedHashesName)));
  }
  const auto ran = updateClientFiles(base::Context::background(), request, log.func(), [](const ClientProgress*) {});
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(*ran, 3);
}

// The game folder has a lock of its own: another state folder, or none, does not get a second run in.
TEST_F(Sync, ASecondRunOnTheGameFolderIsRefusedWhateverItsStateFolder) {
  ASSERT_FALSE(base::makeDirs(client, kGameFolderPerms));
  const std::string manifestFile = dir.write("manifest.json", base::json::encode(manifest));
  auto other = sys::FileLock::tryLockFolder(client);
  ASSERT_TRUE(other && *other);
  for (const std::string& state : {dir.file("outro-estado"), std::string()}) {
    const auto refused =
        updateClientFiles(base::Context::background(), {manifestFile, server->url("/pub/"), client, state, false},
                          log.func(), [](const ClientProgress*) {});
    ASSERT_FALSE(refused) << state;
    EXPECT_EQ(refused.error().message(), kClientFilesBusyText) << state;
  }
  EXPECT_TRUE(server->requests().empty());
}

// Two runs started together on one game folder, through two state folders, one and none, over
// and over: whichever gets in, a file under its real name is always the published one.
TEST_F(Sync, TwoRunsOnOneGameFolderNeverLeaveAWrongFile) {
  const std::string content = contentOf(std::size_t{2} << 20, 'g');
  server->serveBlob("/pub/grande.pak", content);
  const std::string manifestFile =
      dir.write("grande.json", base::json::encode(Manifest{"1", 0, {entryFor("grande.pak", content)}}));
  const std::string target = manifestTarget(client, "grande.pak");
  const std::string stateA = dir.file("estado-a");
  const std::string stateB = dir.file("estado-b");
  const std::vector<std::pair<std::string, std::string>> stateFolders = {{stateA, stateB}, {stateA, ""}, {"", ""}};
  for (int round = 0; round < 10; ++round) {
    for (const auto& [first, second] : stateFolders) {
      std::error_code ignored;
      std::filesystem::remove(base::fsPath(target), ignored);
      std::array<base::Result<int>, 2> results{0, 0};
      {
        // A gate both runs wait at, opened once both exist. Not std::latch: mingw's libstdc++
        // waits on atomics through a proxy that can miss the last arrival and hang.
        base::Signal go;
        const auto run = [&](std::size_t i, const std::string& state) {
          go.wait();
          results[i] = updateClientFiles(
              base::Context::background(), {manifestFile, server->url("/pub/"), client, state, false},
              [](std::string_view) {}, [](const ClientProgress*) {});
        };
        std::jthread a(run, 0, first);
        std::jthread b(run, 1, second);
        go.close();
      }
      for (const auto& result : results) {
        if (!result) {
          EXPECT_EQ(result.error().message(), kClientFilesBusyText);
        }
      }
      EXPECT_TRUE(results[0] || results[1]);
      if (std::filesystem::exists(base::fsPath(target))) {
        ASSERT_EQ(base::readFile(target).value_or(""), content)
            << "round " << round << ", " << first << " / " << second;
      }
    }
  }
}

TEST_F(Sync, CancelledBeforeAnyEntry) {
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  cancel();
  const auto result = syncClientFiles(ctx, manifest, server->url("/pub/"), client, false, std::nullopt, log.func(),
                                      [this](const ClientProgress* p) { progress.push_back(*p); });
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::errors::is(result.error(), base::errors::Canceled()));
  EXPECT_TRUE(progress.empty());
}

// Checks that within each phase no count the player sees goes back.
void expectMonotonic(const std::vector<ClientProgress>& progress) {
  for (std::size_t i = 1; i < progress.size(); ++i) {
    const ClientProgress& before = progress[i - 1];
    const ClientProgress& now = progress[i];
    if (before.Phase != now.Phase) continue;
    EXPECT_LE(before.FilesDone, now.FilesDone) << "report " << i;
    EXPECT_LE(before.BytesDone, now.BytesDone) << "report " << i;
  }
}

// Gives the sync's client a new list of files, served by a server that keeps connections.
class ManyFiles : public Sync {
 protected:
  void publish(std::vector<std::pair<std::string, std::string>> list) {
    server->keepConnections();
    published = std::move(list);
    manifest.Files.clear();
    for (const auto& [path, content] : published) {
      manifest.Files.push_back(entryFor(path, content));
      server->serveBlob("/pub/" + path, content);
    }
    ASSERT_FALSE(validateManifest(manifest));
  }

  std::vector<std::pair<std::string, std::string>> published;
};

TEST_F(ManyFiles, TravelOverKeptConnectionsWithOneLogLinePerFile) {
  constexpr int kFiles = 24;
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 0; i < kFiles; ++i)
    list.emplace_back(base::Sprintf("f/%02d.pak", i), contentOf(1000 + 100 * static_cast<std::size_t>(i), 'm'));
  publish(list);
  const auto written = sync(false, std::nullopt);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, kFiles);
  EXPECT_LE(server->connectionCount(), static_cast<int>(kDownloadTransfers));
  for (const auto& [path, content] : list)
    EXPECT_EQ(base::readFile(manifestTarget(client, path)).value_or(""), content);

  EXPECT_EQ(downloadedPaths(log.lines, static_cast<std::size_t>(kFiles)).size(), static_cast<std::size_t>(kFiles));
  expectMonotonic(progress);
  std::int64_t total = 0;
  for (const ManifestFile& entry : manifest.Files) total += entry.Size;
  EXPECT_EQ(progress.back(), (ClientProgress{"baixando", progress.back().File, kFiles, kFiles, total, total}));

  // A repair reads every file on several threads and names the damaged ones in manifest order.
  for (const std::size_t damaged : {20u, 3u, 11u}) {
    const auto& [path, content] = list[damaged];
    ASSERT_FALSE(base::writeFile(manifestTarget(client, path), std::string(content.size(), 'x'), kClientFilePerms));
  }
  ASSERT_EQ(sync(true, std::nullopt).value_or(-1), 3);
  ASSERT_EQ(log.lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 3),
            (std::vector<std::string>{"reparo: f/03.pak com conteúdo diferente, marcado para baixar",
                                      "reparo: f/11.pak com conteúdo diferente, marcado para baixar",
                                      "reparo: f/20.pak com conteúdo diferente, marcado para baixar"}));
  EXPECT_EQ(filesRead().size(), static_cast<std::size_t>(kFiles));
  expectMonotonic(progress);
  const auto lastCheck = std::find_if(progress.rbegin(), progress.rend(),
                                      [](const ClientProgress& p) { return p.Phase == "verificando"; });
  ASSERT_NE(lastCheck, progress.rend());
  EXPECT_EQ(lastCheck->BytesDone, total);
}

// The downloaded files take their names beside the transfers; one that cannot (a folder stands
// where it goes) ends the run as a failed transfer does, told as the disk's fault, and every file
// the log counts as downloaded is in place when the run returns.
TEST_F(ManyFiles, AFileThatCannotTakeItsNameEndsTheRunAsTheDisks) {
  std::vector<std::pair<std::string, std::string>> list;
  for (std::size_t i = 0; i < 12; ++i) list.emplace_back(base::Sprintf("f/%02d.pak", i), contentOf(2000 + i, 'n'));
  publish(list);
  ASSERT_FALSE(base::makeDirs(manifestTarget(client, "f/05.pak") + "/ocupado", kGameFolderPerms));
  const auto written = sync(false, std::nullopt);
  ASSERT_FALSE(written);
  const auto* failed = base::errors::as<downloadError>(written.error());
  ASSERT_TRUE(failed) << written.error().message();
  EXPECT_EQ(failed->path, "f/05.pak");
  EXPECT_TRUE(base::errors::as<diskError>(written.error())) << written.error().message();
  EXPECT_TRUE(written.error().message().starts_with("f/05.pak: rename ")) << written.error().message();
  for (const auto& [path, content] : list) {
    const bool counted = std::ranges::any_of(log.lines, [&](const std::string& line) {
      return line.starts_with("arquivo baixado") && line.ends_with(": " + path);
    });
    if (counted) {
      EXPECT_EQ(base::readFile(manifestTarget(client, path)).value_or(""), content) << path;
    }
    EXPECT_TRUE(path != "f/05.pak" || !counted);
  }
}

// Three large files are in the middle of their bodies when the run ends, by the failure of a
// fourth file or by the player: every part file stays, and the next run resumes each from there.
TEST_F(ManyFiles, AnEndedRunLeavesEveryPartFileResumable) {
  // The server sends half of each large file and holds. How much of that reaches the disk before
  // the end depends on the HTTP layer (WinHTTP under Wine hands over full reads of 64 KiB and
  // more once the body keeps ahead of it), so the run ends once each part file holds 64 KiB.
  constexpr std::size_t kSize = 1 << 20;
  constexpr std::int64_t kOnDisk = 64 * 1024;
  const std::vector<std::string> big = {"a.pak", "b.pak", "c.pak"};
  const auto partSize = [&](const std::string& path) {
    std::error_code code;
    const auto size = std::filesystem::file_size(base::fsPath(manifestTarget(client, path) + ".part"), code);
    return code ? std::int64_t{-1} : static_cast<std::int64_t>(size);
  };
  const auto allUnderway = [&] {
    for (int i = 0; i < 3000; ++i) {
      if (std::ranges::all_of(big, [&](const std::string& path) { return partSize(path) >= kOnDisk; })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  struct Case {
    const char* name;
    bool playerQuits;  // else a fourth file fails once the others are underway
  } cases[] = {{"failure", false}, {"cancel", true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(base::fsPath(client));
    publish({{big[0], contentOf(kSize, 'a')}, {big[1], contentOf(kSize, 'b')}, {big[2], contentOf(kSize, 'c')}});
    const std::string lateContent = contentOf(500, 'z');
    manifest.Files.push_back(entryFor("falha.pak", lateContent));  // served by the handler
    for (std::size_t i = 0; i < big.size(); ++i) {
      server->route("/pub/" + big[i],
                    {.body = published[i].second, .stall = support::HttpRoute::Stall::InBody, .cutAfter = kSize / 2});
    }
    server->handle([&](const support::HttpRecord&) {
      if (test.playerQuits) return support::HttpRoute{.stall = support::HttpRoute::Stall::BeforeHead};
      allUnderway();
      return support::HttpRoute{.status = 404};
    });
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    std::thread player([&, cancel = cancel] {
      if (test.playerQuits && allUnderway()) cancel();
    });
    const auto ended = sync(false, std::nullopt, ctx);
    player.join();
    ASSERT_FALSE(ended);
    if (test.playerQuits) {
      EXPECT_TRUE(base::errors::is(ended.error(), base::errors::Canceled())) << ended.error().message();
    } else {
      EXPECT_EQ(ended.error().message(), "falha.pak: HTTP 404");
    }
    EXPECT_TRUE(log.lines.empty());
    std::map<std::string, std::int64_t> kept;
    for (const std::string& path : big) {
      kept[path] = partSize(path);
      EXPECT_GE(kept[path], kOnDisk) << path;
      EXPECT_LE(kept[path], static_cast<std::int64_t>(kSize / 2)) << path;
    }

    for (std::size_t i = 0; i < big.size(); ++i) server->serveBlob("/pub/" + big[i], published[i].second);
    server->handle([&](const support::HttpRecord&) { return support::HttpRoute{.body = lateContent}; });
    const auto resumed = sync(false, std::nullopt);
    ASSERT_TRUE(resumed) << resumed.error().message();
    EXPECT_EQ(*resumed, 4);
    for (const std::string& path : big) {
      std::string range;
      for (const auto& request : server->requests()) {
        if (request.path == "/pub/" + path) range = request.header("Range");
      }
      EXPECT_EQ(range, base::Sprintf("bytes=%d-", kept[path])) << path;
    }
    for (const auto& [path, content] : published) {
      EXPECT_EQ(base::readFile(manifestTarget(client, path)).value_or(""), content);
    }
  }
}

// A fault of one file that may pass is tried again for that file alone, resuming from its part
// file, after a pause that doubles (or the server's Retry-After, within a bound); a try that got
// the file further starts the count over. A file that keeps failing, or a lasting fault, ends the
// run. The three other files travel meanwhile.
TEST_F(Sync, OneFilesPassingFaultsAreTriedAgainInPlace) {
  using std::chrono::milliseconds;
  const std::string content = contentOf(500, 'f');
  manifest.Files.push_back(entryFor("falha.pak", content));
  const support::HttpRoute cut{.body = content, .cutAfter = 100};
  const support::HttpRoute nibble{.body = content, .cutAfter = 50};
  const support::HttpRoute down{.status = 500};
  const support::HttpRoute misplaced{
      .body = content.substr(0, 60), .status = 206, .headers = {{"Content-Range", "bytes 0-59/500"}}};
  struct Case {
    std::string name;
    std::vector<support::HttpRoute> faults;  // the answers to the first requests; then the file
    std::vector<milliseconds> pauses;
    std::string error;  // empty: the run succeeds
  } cases[] = {
      {"a cut body", {cut}, {milliseconds(1000)}, ""},
      {"cut bodies that each get further", std::vector(6, nibble), std::vector(6, milliseconds(1000)), ""},
      {"three 500s", {down, down, down}, {milliseconds(1000), milliseconds(2000), milliseconds(4000)}, ""},
      {"a misplaced range after a cut", {cut, misplaced}, {milliseconds(1000), milliseconds(2000)}, ""},
      {"a 503 with Retry-After", {{.status = 503, .headers = {{"Retry-After", "7"}}}}, {milliseconds(7000)}, ""},
      {"a Retry-After past the bound",
       {{.status = 429, .headers = {{"Retry-After", "3600"}}}},
       {milliseconds(30000)},
       ""},
      {"a file that keeps failing",
       std::vector(6, down),
       {milliseconds(1000), milliseconds(2000), milliseconds(4000), milliseconds(8000)},
       "falha.pak: HTTP 500"},
      {"a 404", {{.status = 404}}, {}, "falha.pak: HTTP 404"},
      {"a 403", {{.status = 403}}, {}, "falha.pak: HTTP 403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base::fsPath(client));
    std::mutex mu;
    std::size_t asked = 0;
    std::vector<std::string> ranges;
    server->handle([&](const support::HttpRecord& request) {
      std::lock_guard lock(mu);
      ranges.push_back(request.header("Range"));
      const std::size_t n = asked++;
      return n < c.faults.size() ? c.faults[n] : support::HttpRoute{.body = content};
    });
    const auto written = sync(false, std::nullopt);
    EXPECT_EQ(pauses, c.pauses);
    std::vector<std::string> retries;
    for (const std::string& line : log.lines) {
      if (!line.starts_with("arquivo baixado")) retries.push_back(line);
    }
    ASSERT_EQ(retries.size(), c.pauses.size());
    for (std::size_t k = 0; k < retries.size(); ++k) {
      EXPECT_TRUE(retries[k].starts_with("falha.pak: ")) << retries[k];
      EXPECT_TRUE(retries[k].ends_with(base::Sprintf("; tentando de novo em %d s", c.pauses[k].count() / 1000)))
          << retries[k];
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, 4);
    for (const ManifestFile& entry : manifest.Files) {
      EXPECT_EQ(testing::sha256Hex(base::readFile(manifestTarget(client, entry.Path)).value_or("")), entry.SHA256);
    }
    // Every try asks for the file from where its part file ends.
    std::lock_guard lock(mu);
    std::size_t kept = 0;
    for (std::size_t k = 1; k < ranges.size(); ++k) {
      kept += c.faults[k - 1].cutAfter.value_or(0);
      EXPECT_EQ(ranges[k], kept > 0 ? base::Sprintf("bytes=%d-", kept) : "") << k;
    }
  }
}

// A transfer that keeps its connection but hardly moves has stalled at the end of the first window
// that brought fewer bytes than the floor, and is tried again from its part file; what each try
// brings is no progress, so the file ends the sync in its failure. The limits are shortened here:
// with the rule's own (4 KiB in 30 s) a file dripped at a byte every two seconds fails after five
// tries and the pauses between them, 165 s. A slow transfer that stays above the floor goes on.
TEST_F(Sync, AFileThatHardlyMovesStallsAndEndsTheSyncInItsFailure) {
  using std::chrono::milliseconds;
  RetryPolicy shortened = retry;
  shortened.stall = {.window = milliseconds(250), .floorBytes = 64};
  struct Case {
    std::string name;
    std::size_t size;
    milliseconds drip;  // before each byte
    bool stalls;
  } cases[] = {
      {"a byte every 20 ms, about 12 a window", 2000, milliseconds(20), true},
      {"a byte a millisecond, about 200 a window", 1500, milliseconds(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base::fsPath(client));
    const std::string content = contentOf(c.size, 'l');
    const Manifest slow{"1", 0, {entryFor("lento.pak", content)}};
    server->route("/pub/lento.pak", {.body = content, .drip = c.drip});
    log.lines.clear();
    pauses.clear();
    const auto began = std::chrono::steady_clock::now();
    const auto written = syncClientFiles(
        base::Context::background(), slow, server->url("/pub/"), client, false, std::nullopt, log.func(),
        [](const ClientProgress*) {}, shortened);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::minutes(3));  // a bound far above the time
    if (!c.stalls) {
      ASSERT_TRUE(written) << written.error().message();
      EXPECT_EQ(base::readFile(manifestTarget(client, "lento.pak")).value_or(""), content);
      EXPECT_TRUE(pauses.empty());
      continue;
    }
    ASSERT_FALSE(written);
    const std::string text = "lento.pak: a transferência quase parou: menos de 64 bytes em 250ms";
    EXPECT_EQ(written.error().message(), text);
    EXPECT_EQ(Launcher::describe(Step::StepFiles, written.error(), Options{}).first,
              "Não consegui baixar lento.pak (" + text + "). Verifique a internet e toque em Tentar de novo.");
    // Every try stalled, each a fruitless one whatever it brought.
    EXPECT_EQ(pauses, (std::vector{milliseconds(1000), milliseconds(2000), milliseconds(4000), milliseconds(8000)}));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{text + "; tentando de novo em 1 s", text + "; tentando de novo em 2 s",
                                        text + "; tentando de novo em 4 s", text + "; tentando de novo em 8 s"}));
    EXPECT_FALSE(std::filesystem::exists(base::fsPath(manifestTarget(client, "lento.pak"))));
  }
}

TEST(SyncedHashes, OnlyTheRecordCounts) {
  support::TempDir state;
  EXPECT_FALSE(loadSyncedHashes(""));
  EXPECT_FALSE(loadSyncedHashes(state.path()));

  // The previous run's manifest proves nothing about the folder; an empty or broken record is
  // no record either.
  state.write(std::string(kManifestCacheName), base::json::encode(Manifest{"1", 0, {entryFor("a", "A")}}));
  EXPECT_FALSE(loadSyncedHashes(state.path()));
  for (const std::string record : {"{}", "[", R"({"a": 1})"}) {
    state.write(std::string(kSyncedHashesName), record);
    EXPECT_FALSE(loadSyncedHashes(state.path())) << record;
  }

  saveSyncedHashes(state.path(), Manifest{"2", 0, {entryFor("c", "C")}});
  EXPECT_EQ(loadSyncedHashes(state.path()), (SyncedHashes{{"c", testing::sha256Hex("C")}}));
  EXPECT_EQ(base::readFile(state.file(kSyncedHashesName)).value_or(""),
            R"({"c":")" + testing::sha256Hex("C") + R"("})");
}

}  // namespace
}  // namespace launcher
