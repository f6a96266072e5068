/*
 * Runs the download of one manifest entry against small loopback servers and a local folder, then
 * judges it by what it leaves on disk, the byte counts it reports, the Range headers it sends and
 * the kind of error it returns. Most cases follow one path: put a part file in place, arrange an
 * answer, call the fixture's download(), and inspect the target and its ".part" neighbour.
 * HttpServer plays routes and records requests, while ScriptedHttp sends raw bytes for answers
 * that must be malformed or come in a set order. Cases in a loop share one client folder, so what
 * one case leaves behind has to be removed or overwritten before the next.
 */
#include "filesync/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "filesync/game_folder.h"
#include "filesync/transfer_faults.h"
#include "launcher/launcher.h"
#include "publication/client_fixture.h"
#include "support/http_server.h"
#include "support/tcp_services.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::contentOf;
using testing::entryFor;

// Gives -1 when the size cannot be read, so one comparison tells a missing part file (-1) from an
// empty one (0) and from one with bytes kept.
std::int64_t fileSize(const std::string& path) {
  std::error_code code;
  const auto size = fs::file_size(base::fsPath(path), code);
  return code ? -1 : static_cast<std::int64_t>(size);
}

// Uses the error_code overload, so a path that cannot be examined counts as absent instead of
// throwing out of the test.
bool exists(const std::string& path) {
  std::error_code code;
  return fs::exists(base::fsPath(path), code);
}

// A download error puts the path before its cause's text and keeps the cause reachable, so a
// cancellation can still be recognised through the wrapper. A corrupt file error stands alone,
// with no cause.
TEST(FileStepErrors, TextsAndRecords) {
  const base::Error download = newDownloadError("a/b.pak", base::errors::Canceled());
  EXPECT_EQ(download.message(), "a/b.pak: context canceled");
  ASSERT_TRUE(base::errors::as<downloadError>(download));
  EXPECT_EQ(base::errors::as<downloadError>(download)->path, "a/b.pak");
  EXPECT_TRUE(base::errors::is(download, base::ErrorKind::Canceled));

  const base::Error corrupt = newCorruptFileError("a/b.pak");
  EXPECT_EQ(corrupt.message(), "arquivo corrompido após o download: a/b.pak");
  EXPECT_EQ(base::errors::as<corruptFileError>(corrupt)->path, "a/b.pak");
  EXPECT_FALSE(corrupt.cause());
}

// Trailing slashes of the base collapse into the single one that joins it to the path, and slashes
// inside the path stay as separators. Escaping works on UTF-8 bytes, so "ç" becomes the two
// escapes %C3%A7. The last case lists punctuation that must come through unescaped.
TEST(BuildFileURL, EscapesEverySegment) {
  struct Case {
    std::string base;
    std::string path;
    std::string want;
  } cases[] = {
      {"http://h/c/", "a/b.pak", "http://h/c/a/b.pak"},
      {"http://h/c///", "a.pak", "http://h/c/a.pak"},
      {"http://h", "a.pak", "http://h/a.pak"},
      {"http://h/", "dir com espaço/ação.pak", "http://h/dir%20com%20espa%C3%A7o/a%C3%A7%C3%A3o.pak"},
      {"http://h/", "a;b,c?d#e%f/x", "http://h/a%3Bb%2Cc%3Fd%23e%25f/x"},
      {"http://h/", "keep-_.~$&+:=@", "http://h/keep-_.~$&+:=@"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildFileURL(c.base, c.path), c.want) << c.path;
}

// Serves a fixed list of raw answers, one per connection, and keeps each request's head.
class ScriptedHttp {
 public:
  // The callback reads answers_, which the initialiser list has already filled before the service
  // starts accepting connections.
  explicit ScriptedHttp(std::vector<std::string> answers) : answers_(std::move(answers)) {
    auto service = support::TcpService::start([this](sys::TcpConn& conn) { serve(conn); });
    EXPECT_TRUE(service);
    if (service) service_ = std::move(*service);
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(service_->port()) + std::string(path);
  }
  std::vector<std::string> heads() const {
    std::lock_guard lock(mu_);
    return heads_;
  }

 private:
  // The number of heads kept so far is the index of the next answer: the first request finds
  // heads_ empty and gets answers_[0], the second gets answers_[1].
  void serve(sys::TcpConn& conn) {
    const auto head = support::readRequestHead(conn);
    // A connection that closes without a full request head uses up no answer and is not counted in
    // heads().
    if (!head) return;
    // Sent once the script has run out, so a request the test did not expect shows up as an HTTP
    // 500 and as one more entry in heads().
    std::string answer = "HTTP/1.1 500 Out Of Script\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    {
      // Choosing the answer and recording the head happen under one lock; otherwise two
      // connections could read the same size and get the same answer. The lock is released before
      // the network writes.
      std::lock_guard lock(mu_);
      if (heads_.size() < answers_.size()) answer = answers_[heads_.size()];
      heads_.push_back(*head);
    }
    (void)conn.writeAll(answer);
    (void)conn.closeWrite();
  }

  std::vector<std::string> answers_;
  mutable std::mutex mu_;
  std::vector<std::string> heads_;  // guarded by mu_
  // Declared last so that it is destroyed first, while the answers, the mutex and the heads that
  // serve() uses still exist.
  std::unique_ptr<support::TcpService> service_;
};

// Content-Length always matches the body here, so cases that need a cut or endless answer write
// their head by hand. Closing the connection makes the next request open a new one, which is what
// moves the script on.
std::string answer(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Gives each test a fresh temporary folder, a running server and one 100-byte entry,
// "data/file.pak". Sizes and ranges in the tests follow from that: a part file of 40 bytes leaves
// 60 to fetch, bytes 40 to 99.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::HttpServer::start();
    ASSERT_TRUE(started);
    server = std::move(*started);
    client = dir.file("client");
    // Built from client, so it must come after the line that sets it; part is in turn built from
    // target.
    target = manifestTarget(client, entry.Path);
    part = target + ".part";
  }
  // Gives an empty error on success, which is why the tests write ASSERT_FALSE(download(...)). The
  // list of reports is cleared first, so reported describes the latest call alone.
  base::Error download(const std::string& base) {
    reported.clear();
    return downloadManifestFile(
        base::Context::background(), http, base, client, [this](std::int64_t bytes) { reported.push_back(bytes); },
        entry);
  }
  // The part file lives in the "data" subfolder, which does not exist before the first download,
  // so the parent folder is made first. An existing part file is overwritten.
  void leavePart(std::string_view left) {
    ASSERT_FALSE(base::makeDirs(base::pathText(base::fsPath(part).parent_path()), kGameFolderPerms));
    ASSERT_FALSE(base::writeFile(part, left, kClientFilePerms));
  }

  support::TempDir dir;
  std::unique_ptr<support::HttpServer> server;
  sys::HttpClient http;
  // Must stay declared before entry, whose initialiser reads it to work out the size and hash.
  const std::string content = contentOf(100, 'a');
  const ManifestFile entry = entryFor("data/file.pak", content);
  std::string client;
  std::string target;
  std::string part;
  std::vector<std::int64_t> reported;
};

// Both routes get the same "bytes=40-" request; they differ in whether the server honours it. The
// first report is 40 even when a 200 then rewrites the file from its start, because the resumed
// bytes are reported before the answer's kind matters.
TEST_F(Download, ResumesFromAFortyBytePartFile) {
  struct Case {
    std::string name;
    support::HttpRoute route;
    std::int64_t firstReport;
  } cases[] = {
      {"206 appends", {.body = content}, 40},
      {"200 rewrites from the start", {.body = content, .ignoreRange = true}, 40},
  };
  for (const auto& c : cases) {
    leavePart(content.substr(0, 40));
    server->route("/c/data/file.pak", c.route);
    const std::size_t before = server->requests().size();
    ASSERT_FALSE(download(server->url("/c/"))) << c.name;
    EXPECT_EQ(base::readFile(target).value_or(""), content) << c.name;
    EXPECT_FALSE(exists(part)) << c.name;
    // Exactly one more request: a 200 to a ranged request is used as it comes, not asked for
    // again.
    ASSERT_EQ(server->requests().size(), before + 1) << c.name;
    EXPECT_EQ(server->requests().back().header("Range"), "bytes=40-") << c.name;
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), c.firstReport) << c.name;
    EXPECT_EQ(reported.back(), 100) << c.name;
  }
}

// The second head must carry no Range at all: with the part file gone there is nothing to resume,
// and asking for the same range could only bring the same 416 again.
TEST_F(Download, A416DeletesThePartFileAndFetchesWhole) {
  ScriptedHttp scripted({answer(416, ""), answer(200, content)});
  leavePart(content.substr(0, 40));
  ASSERT_FALSE(download(scripted.url("/c")));
  EXPECT_EQ(base::readFile(target).value_or(""), content);
  const auto heads = scripted.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[0].find("Range: bytes=40-\r\n"), std::string::npos) << heads[0];
  EXPECT_EQ(heads[1].find("Range"), std::string::npos) << heads[1];
}

// Each status gets a script of one answer, so the count of one head proves that this function does
// not retry by itself.
TEST_F(Download, OtherStatusesFailAndKeepThePartFile) {
  for (const int status : {404, 500, 206}) {
    ScriptedHttp scripted({answer(status, "x")});
    // A 206 to a request without a range is no answer to use.
    if (status != 206) leavePart(content.substr(0, 40));
    const base::Error err = download(scripted.url(""));
    ASSERT_TRUE(err) << status;
    EXPECT_EQ(err.message(), base::Sprintf("data/file.pak: HTTP %d", status));
    ASSERT_TRUE(base::errors::as<downloadError>(err));
    // For 404 and 500 the 40 bytes are still there to resume from. The 206 case began without a
    // part file, and the refused answer must not create one, hence -1.
    EXPECT_EQ(fileSize(part), status != 206 ? 40 : -1) << status;
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(scripted.heads().size(), 1u);
    std::error_code ignored;
    // Clears the 40 bytes left by the 500 case, so that the 206 case, last in the list, really
    // sends a request without a range.
    fs::remove(base::fsPath(part), ignored);
  }
}

// With all 100 bytes present the hash alone decides: the file is checked and renamed. No route is
// set up, and the empty request list confirms the server was not contacted.
TEST_F(Download, PartFileAlreadyCompleteNeedsNoRequest) {
  leavePart(content);
  ASSERT_FALSE(download(server->url("/")));
  EXPECT_EQ(base::readFile(target).value_or(""), content);
  EXPECT_FALSE(exists(part));
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(reported, std::vector<std::int64_t>{100});
}

// The three leftovers are an empty file, one a byte longer than the entry, and one of the right
// size with wrong bytes. Only the last needs its hash to be found out; asking for a range after it
// would start past the end of the file.
TEST_F(Download, UnusablePartFilesStartOver) {
  server->serveBlob("/data/file.pak", content);
  for (const std::string& left : {std::string(), contentOf(101, 'x'), contentOf(100, 'x')}) {
    leavePart(left);
    ASSERT_FALSE(download(server->url(""))) << left.size();
    EXPECT_EQ(base::readFile(target).value_or(""), content);
    EXPECT_EQ(server->requests().back().header("Range"), "") << left.size();
  }
}

// The body has the right length, so only the hash can reject it. The old target survives because
// the new file is moved over it only after the check. The error must not count as transient,
// unlike the cut answers in the next test.
TEST_F(Download, CorruptDownloadDeletesItsPartFileAndKeepsTheOldFile) {
  ASSERT_FALSE(base::makeDirs(base::pathText(base::fsPath(target).parent_path()), kGameFolderPerms));
  ASSERT_FALSE(base::writeFile(target, "old", kClientFilePerms));
  server->serveBlob("/data/file.pak", contentOf(100, 'z'));
  const base::Error err = download(server->url(""));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "arquivo corrompido após o download: data/file.pak");
  EXPECT_TRUE(base::errors::as<corruptFileError>(err));
  EXPECT_FALSE(isTransientFault(err));
  EXPECT_FALSE(exists(part));
  EXPECT_EQ(base::readFile(target).value_or(""), "old");
}

// An answer that ends before the file does, however cleanly, is a cut answer, not a corrupt file:
// whatever came stays in the part file, and the next try resumes after it. The part file of 40
// bytes is only emptied by a 200 that brings bytes of its own.
TEST_F(Download, ShortAnswersKeepThePartFileForTheNextResume) {
  const std::string tail = content.substr(40);
  struct Case {
    std::string name;
    std::string answer;
    std::int64_t kept;
  } cases[] = {
      {"an empty 200", answer(200, ""), 40},
      {"a 200 cut after 60 bytes, without Content-Length",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + content.substr(0, 60), 60},
      {"a 206 cut after 30 bytes, without Content-Length",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\nConnection: close\r\n\r\n" +
           tail.substr(0, 30),
       70},
      {"a 200 whose head is cut after its status line", "HTTP/1.1 200 OK\r\n", 40},
      {"a 206 whose head is cut after its status line", "HTTP/1.1 206 Partial Content\r\n", 40},
  };
  // The kept sizes follow from how each answer is written: a 200 starts the file over, so 60 bytes
  // came and 60 remain, while a 206 appends its 30 to the 40 already there, giving 70. The second
  // half of each case resumes from exactly that size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leavePart(content.substr(0, 40));
    ScriptedHttp scripted({c.answer});
    const base::Error err = download(scripted.url(""));
    ASSERT_TRUE(base::errors::as<downloadError>(err)) << err.message();
    EXPECT_TRUE(isTransientFault(err)) << err.message();
    EXPECT_FALSE(base::errors::as<corruptFileError>(err));
    EXPECT_EQ(fileSize(part), c.kept);
    EXPECT_FALSE(exists(target));

    server->serveBlob("/data/file.pak", content);
    ASSERT_FALSE(download(server->url("")));
    EXPECT_EQ(server->requests().back().header("Range"), base::Sprintf("bytes=%d-", c.kept));
    EXPECT_EQ(base::readFile(target).value_or(""), content);
    // Without this the next case would find the finished file and its check that no target exists
    // would fail.
    fs::remove(base::fsPath(target));
  }
  leavePart(content.substr(0, 40));
  ScriptedHttp empty({answer(200, "")});
  const base::Error err = download(empty.url(""));
  EXPECT_EQ(err.message(), "data/file.pak: a resposta do servidor terminou antes do fim do arquivo");
  // The player's message embeds the error's own text, path included, so the path appears twice.
  EXPECT_EQ(Launcher::describe(Step::StepFiles, err, Options{}).first,
            "Não consegui baixar data/file.pak (data/file.pak: a resposta do servidor terminou antes do fim do "
            "arquivo). Verifique a internet e toque em Tentar de novo.");

  // For an empty file an empty answer is the whole of it.
  const ManifestFile emptyEntry = entryFor("vazio.dat", "");
  // Size zero is the boundary of the rule above: a body of no bytes is already complete, so an
  // empty 200 must succeed and leave an empty file.
  server->serveBlob("/vazio.dat", "");
  ASSERT_FALSE(downloadManifestFile(
      base::Context::background(), http, server->url(""), client, [](std::int64_t) {}, emptyEntry));
  EXPECT_EQ(fileSize(manifestTarget(client, "vazio.dat")), 0);
}

// A 206 is appended only when its Content-Range goes on from the part file's end, of a file of
// the entry's size; any other is refused before a byte is written and the part file stays.
TEST_F(Download, ARangeAnswerMustGoOnFromThePartFile) {
  struct Case {
    std::string contentRange;
    bool fits;
  } cases[] = {
      {"bytes 40-99/100", true},   {"bytes 40-99/*", true},
      {"BYTES 40-99/100", true},   {"bytes 0-99/100", false},
      {"bytes 41-99/100", false},  {"bytes 40-99/200", false},
      {"bytes 40-100/100", false}, {"bytes 40-99", false},
      {"items 40-99/100", false},  {"", false},
  };
  // Byte positions count from zero, so a 100-byte file ends at 99 and "40-100/100" points past it.
  // A total of "*" means the server does not state the size and is accepted, and the unit's name
  // is compared without regard to case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentRange);
    fs::remove(base::fsPath(target));
    leavePart(content.substr(0, 40));
    // The body is 60 bytes in every case, so its length gives nothing away and Content-Range alone
    // must decide.
    const std::string body = c.fits ? content.substr(40) : content.substr(0, 60);
    std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // The empty case stands for a 206 with no Content-Range header at all, not for one with an
    // empty value.
    if (!c.contentRange.empty()) head += "Content-Range: " + c.contentRange + "\r\n";
    ScriptedHttp scripted({head + "Connection: close\r\n\r\n" + body});
    const base::Error err = download(scripted.url(""));
    if (c.fits) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(base::readFile(target).value_or(""), content);
      continue;
    }
    EXPECT_EQ(err.message(), "data/file.pak: o servidor mandou um trecho diferente do pedido");
    EXPECT_TRUE(isTransientFault(err));
    EXPECT_EQ(base::readFile(part).value_or(""), content.substr(0, 40));
    EXPECT_FALSE(exists(target));
  }
}

// A finished part file whose check is cut short says nothing about its content: it stays, and
// the next run moves it into place without a request.
TEST_F(Download, AnInterruptedCheckOfAFinishedPartFileKeepsIt) {
  leavePart(content);
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  // Cancelled before the call, so the check of the finished part file meets a cancelled context
  // and cannot reach a verdict. Taking that for a failed hash would delete 100 good bytes.
  cancel();
  const base::Error err = downloadManifestFile(
      ctx, http, server->url(""), client, [](std::int64_t) {}, entry);
  EXPECT_TRUE(base::errors::is(err, base::ErrorKind::Canceled)) << err.message();
  EXPECT_EQ(fileSize(part), 100);
  ASSERT_FALSE(download(server->url("")));
  EXPECT_EQ(base::readFile(target).value_or(""), content);
  EXPECT_TRUE(server->requests().empty());
}

// A transfer that ends before its first body byte, by the player or by the answer, leaves no
// part file behind.
TEST_F(Download, ATransferEndedBeforeItsFirstByteLeavesNoPartFile) {
  using Stall = support::HttpRoute::Stall;
  struct Case {
    std::string name;
    support::HttpRoute route;
    bool playerQuits;
  } cases[] = {
      {"quit while the server says nothing", {.body = content, .stall = Stall::BeforeHead}, true},
      {"quit after the head", {.body = content, .stall = Stall::AfterHead}, true},
      {"an empty 200", {.body = ""}, false},
      {"a 500", {.status = 500}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->route("/data/file.pak", c.route);
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    const std::size_t before = server->requests().size();
    // Plays the player on a thread of its own, since the download blocks this one. It waits for
    // the request to reach the server before it cancels, so the quit falls inside the transfer and
    // not before it.
    std::thread player([&, cancel = cancel] {
      if (!c.playerQuits) return;
      while (server->requests().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Gives the head time to arrive in the case that stalls after it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel();
    });
    const base::Error err = downloadManifestFile(
        ctx, http, server->url(""), client, [](std::int64_t) {}, entry);
    player.join();
    ASSERT_TRUE(err);
    // Checks both directions: quitting must be told as a cancellation, and an empty 200 or a 500
    // must not be.
    EXPECT_EQ(base::errors::is(err, base::ErrorKind::Canceled), c.playerQuits) << err.message();
    EXPECT_FALSE(exists(part));
  }
}

// The check hashes the bytes as they reach the part file (and a resumed file's earlier bytes once),
// with no second read: one wrong byte anywhere must still fail it, and a part file rewritten from
// its start must be judged on its new content alone.
TEST_F(Download, TheStreamedCheckSeesEveryByte) {
  // One flipped bit on each side of the resume point at 40: byte 10 falls in what an earlier run
  // left, byte 70 in what the server sends. A check that skipped either part would miss one of
  // them.
  std::string flippedEarly = content;
  flippedEarly[10] ^= 1;
  std::string flippedLate = content;
  flippedLate[70] ^= 1;
  struct Case {
    std::string name;
    std::string left;  // the part file an earlier run left, if any
    support::HttpRoute route;
    bool caught;
  } cases[] = {
      {"corrupted in flight", "", {.body = flippedLate}, true},
      {"corrupted in the resumed tail", content.substr(0, 40), {.body = flippedLate}, true},
      {"corrupted in the old part file", flippedEarly.substr(0, 40), {.body = content}, true},
      {"old part file rewritten by a 200", flippedEarly.substr(0, 40), {.body = content, .ignoreRange = true}, false},
  };
  // In the last case the bad byte is in the old part file, but the 200 replaces it. The hash must
  // drop the 40 bytes it had taken in, or a good file would be rejected.
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove(base::fsPath(target), ignored);
    if (!c.left.empty()) leavePart(c.left);
    server->route("/data/file.pak", c.route);
    const base::Error err = download(server->url(""));
    if (c.caught) {
      EXPECT_TRUE(base::errors::as<corruptFileError>(err)) << c.name << ": " << err.message();
      EXPECT_FALSE(exists(target)) << c.name;
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_EQ(base::readFile(target).value_or(""), content) << c.name;
    }
    EXPECT_FALSE(exists(part)) << c.name;
    EXPECT_EQ(server->requests().back().header("Range"), c.left.empty() ? "" : "bytes=40-") << c.name;
  }

  // A 416 starts the file over: the old bytes no longer count.
  ScriptedHttp scripted({answer(416, ""), answer(200, content)});
  fs::remove(base::fsPath(target));
  leavePart(flippedEarly.substr(0, 40));
  EXPECT_FALSE(download(scripted.url("")));
  EXPECT_EQ(base::readFile(target).value_or(""), content);
}

// A digest stands in for reading the file only when it has seen all of it.
TEST(PartDigestTest, KnownOnlyWhenItCoversTheWholeFile) {
  const support::TempDir dir;
  const std::string file = dir.file("part");
  ASSERT_FALSE(base::writeFile(file, "abcdef", kClientFilePerms));
  const auto ctx = base::Context::background();
  struct Case {
    std::string name;
    std::string path;
    std::int64_t start;  // bytes taken from the file
    std::string added;
    std::int64_t size;  // of the finished file
    std::optional<std::string> want;
  } cases[] = {
      {"file start and stream", file, 4, "xy", 6, testing::sha256Hex("abcdxy")},
      {"stream alone", "", 0, "xy", 2, testing::sha256Hex("xy")},
      {"another size", file, 4, "xy", 7, std::nullopt},
      {"file shorter than said", file, 8, "xy", 10, std::nullopt},
      {"file missing", dir.file("none"), 4, "xy", 6, std::nullopt},
  };
  // finish() gives a hash only when the bytes taken in add up to the size asked for: 4 from the
  // file and 2 added make 6, so asking for 7 gives nothing. A start that is missing or too short
  // is not an error from addFileStart(); it only leaves the digest without an answer.
  for (const auto& c : cases) {
    PartDigest digest;
    // An empty path stands for a download that began from nothing, with no file start to take in.
    if (!c.path.empty()) {
      EXPECT_FALSE(digest.addFileStart(ctx, c.path, c.start)) << c.name;
    }
    digest.add(c.added);
    EXPECT_EQ(digest.finish(c.size), c.want) << c.name;
  }

  // More than the hashing thread may have waiting, in pieces that straddle its blocks.
  const std::string big = contentOf(BackgroundSha256::kBacklogBlocks * kHashChunkBytes * 2 + 12345, 'g');
  PartDigest streamed;
  // substr() clips the last piece to what is left, so the pieces add up to exactly big.size().
  for (std::size_t at = 0; at < big.size(); at += 16385) streamed.add(std::string_view(big).substr(at, 16385));
  EXPECT_EQ(streamed.finish(static_cast<std::int64_t>(big.size())), testing::sha256Hex(big));
  // Less than a block is hashed without the thread; a restart may then bring the thread in.
  PartDigest grown;
  grown.add("xy");
  // The two bytes before it must vanish from both the hash and the count; if they stayed, the
  // total would be two over big.size() and finish() would give nothing.
  grown.restart();
  for (std::size_t at = 0; at < big.size(); at += 16385) grown.add(std::string_view(big).substr(at, 16385));
  EXPECT_EQ(grown.finish(static_cast<std::int64_t>(big.size())), testing::sha256Hex(big));

  PartDigest restarted;
  EXPECT_FALSE(restarted.addFileStart(ctx, dir.file("none"), 4));
  restarted.restart();
  restarted.add("xy");
  EXPECT_EQ(restarted.finish(2), testing::sha256Hex("xy")) << "a restart forgets an unreadable start";

  auto [canceled, cancel] = base::withCancel(ctx);
  cancel();
  PartDigest interrupted;
  // A cancellation is returned as an error, unlike an unreadable file, so that the caller stops
  // instead of going on without a digest.
  EXPECT_TRUE(base::errors::is(interrupted.addFileStart(canceled, file, 4), base::ErrorKind::Canceled));
}

// A body that goes past the entry's size is the connection's fault (a link that adds bytes, or a
// server with another file, which the tries then find out): the transfer ends as soon as it does,
// nothing that answer wrote stays in the part file, what an earlier one left does, and the file is
// tried again from there.
TEST_F(Download, ABodyPastTheSizeStopsAtOnceAndLeavesWhatCameBefore) {
  // The first 100 bytes are the right content, so the only thing wrong is the 16 MiB after them. A
  // download that cut the body at the entry's size would pass the hash and hide the fault.
  const std::string endless = content + contentOf(16 << 20, 'e');
  const support::HttpRoute tooLong{.body = endless, .ignoreRange = true};
  struct Case {
    std::string name;
    std::string left;
    std::optional<std::string> answer;  // raw, on a connection of its own; else tooLong
    std::set<std::int64_t> kept;        // the part file's size after it (-1: none)
  } cases[] = {
      {"a 200 from nothing", "", std::nullopt, {-1}},
      // Its first bytes may or may not have emptied the part file before the body went too far.
      {"a 200 to a resumed file", content.substr(0, 40), std::nullopt, {-1, 40}},
      {"a 206 that runs on past the end",
       content.substr(0, 40),
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\nConnection: close\r\n\r\n" +
           content.substr(40) + "e bytes a mais",
       {40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(base::fsPath(part), ignored);
    if (!c.left.empty()) leavePart(c.left);
    server->route("/data/file.pak", tooLong);
    // Only the case with a raw answer starts a second server; the others use the route set just
    // above.
    std::optional<ScriptedHttp> scripted;
    if (c.answer) scripted.emplace(std::vector<std::string>{*c.answer});
    const base::Error err = download(scripted ? scripted->url("") : server->url(""));
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "data/file.pak: o servidor mandou mais bytes do que o arquivo tem");
    EXPECT_TRUE(base::errors::as<downloadError>(err));
    EXPECT_TRUE(isTransientFault(err));
    EXPECT_TRUE(c.kept.contains(fileSize(part))) << fileSize(part);
    EXPECT_FALSE(exists(target));
    // Reports must stay within 100 even while the body runs over, or progress would pass the
    // total.
    for (const std::int64_t bytes : reported) EXPECT_LE(bytes, entry.Size);

    // A missing part file gives -1, which becomes 0 here: nothing to resume from, so no Range is
    // expected. The other permitted size is 40, which is why the header below can be a fixed text.
    const std::int64_t resumeFrom = std::max<std::int64_t>(fileSize(part), 0);
    server->serveBlob("/data/file.pak", content);
    ASSERT_FALSE(download(server->url("")));
    EXPECT_EQ(server->requests().back().header("Range"), resumeFrom > 0 ? "bytes=40-" : "");
    EXPECT_EQ(base::readFile(target).value_or(""), content);
    fs::remove(base::fsPath(target));
  }
}

// The server breaks off after 60 of the 100 bytes, with no part file beforehand. Those 60 must
// stay on disk, and the next run must ask for "bytes=60-" and no more.
TEST_F(Download, CutBodyKeepsThePartFileForTheNextRun) {
  server->route("/data/file.pak", {.body = content, .cutAfter = 60});
  const base::Error err = download(server->url(""));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("data/file.pak: ")) << err.message();
  EXPECT_EQ(err.message().find("127.0.0.1"), std::string::npos) << "no address in the text: " << err.message();
  EXPECT_EQ(fileSize(part), 60);
  EXPECT_FALSE(exists(target));

  server->serveBlob("/data/file.pak", content);
  ASSERT_FALSE(download(server->url("")));
  EXPECT_EQ(server->requests().back().header("Range"), "bytes=60-");
  EXPECT_EQ(base::readFile(target).value_or(""), content);
}

// Cancels from within the progress callback, so the stop falls after some bytes have come. At 4
// MiB the file is meant to be far from finished by then, hence a kept size strictly between zero
// and the whole. That size varies, so the resume is checked against the measured value.
TEST_F(Download, CancelledTransferKeepsItsPartFile) {
  const std::string big = contentOf(4 << 20, 'b');
  const ManifestFile bigEntry = entryFor("big.pak", big);
  server->serveBlob("/big.pak", big);
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  const base::Error err = downloadManifestFile(
      ctx, http, server->url(""), client, [&](std::int64_t) { cancel(); }, bigEntry);
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::errors::is(err, base::ErrorKind::Canceled)) << err.message();
  const std::string bigPart = manifestTarget(client, "big.pak") + ".part";
  const std::int64_t kept = fileSize(bigPart);
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, static_cast<std::int64_t>(big.size()));

  ASSERT_FALSE(downloadManifestFile(
      base::Context::background(), http, server->url(""), client, [](std::int64_t) {}, bigEntry));
  EXPECT_EQ(server->requests().back().header("Range"), base::Sprintf("bytes=%d-", kept));
  EXPECT_EQ(base::readFile(manifestTarget(client, "big.pak")).value_or(""), big);
}

// The base may also be a folder path instead of a URL. The copy is reported once, with the full
// 100 bytes, and passes the same hash check: the second source has the right size and other bytes,
// and must be rejected without leaving a part file.
TEST_F(Download, FromALocalFolder) {
  const std::string published = dir.file("pub");
  dir.write("pub/data/file.pak", content);
  ASSERT_FALSE(download(published));
  EXPECT_EQ(base::readFile(target).value_or(""), content);
  EXPECT_EQ(reported, std::vector<std::int64_t>{100});
  EXPECT_FALSE(exists(part));

  dir.write("pub/data/file.pak", contentOf(100, 'q'));
  const base::Error corrupt = download(published);
  EXPECT_TRUE(base::errors::as<corruptFileError>(corrupt)) << corrupt.message();
  EXPECT_FALSE(exists(part));

  const base::Error missing = download(dir.file("nowhere"));
  ASSERT_TRUE(base::errors::as<downloadError>(missing));
  // A source that cannot be opened is a download error whose text names the failed operation.
  EXPECT_TRUE(missing.message().starts_with("data/file.pak: open ")) << missing.message();
}

// Local faults while getting a file are the disk's: the player's text says so and keeps the
// detail, while a server's fault still points at the internet.
TEST_F(Download, LocalFileFaultsAreToldAsTheDisks) {
  server->serveBlob("/data/file.pak", content);
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"a file where the folder should be", [&] { dir.write("client/data", "x"); }},
      {"a folder where the part file should be", [&] { ASSERT_FALSE(base::makeDirs(part + "/x", kGameFolderPerms)); }},
      {"a full folder where the file should be",
       [&] { ASSERT_FALSE(base::makeDirs(target + "/x", kGameFolderPerms)); }},
  };
  // The three obstacles stop different steps: making the folder, opening the part file, and the
  // final rename, which cannot replace a folder that has something in it. Each begins from an
  // emptied client folder, so an earlier obstacle cannot cause the failure.
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove_all(base::fsPath(client), ignored);
    c.arrange();
    const base::Error err = download(server->url(""));
    ASSERT_TRUE(base::errors::as<downloadError>(err)) << c.name << ": " << err.message();
    // The same error answers to both kinds: downloadError gives the path, and the diskError within
    // it chooses the player's text.
    EXPECT_TRUE(base::errors::as<diskError>(err)) << c.name << ": " << err.message();
    const auto [message, detail] = Launcher::describe(Step::StepFiles, err, Options{});
    EXPECT_TRUE(message.starts_with("Não consegui gravar data/file.pak no disco (data/file.pak: ")) << message;
    EXPECT_EQ(message.find("internet"), std::string::npos) << message;
    EXPECT_EQ(detail, err.message());
  }

  std::error_code ignored;
  fs::remove_all(base::fsPath(client), ignored);
  // The counterpart: a fault on the server's side must not be told as the disk's.
  server->route("/data/file.pak", {.status = 500});
  const base::Error remote = download(server->url(""));
  EXPECT_FALSE(base::errors::as<diskError>(remote)) << remote.message();
  EXPECT_TRUE(Launcher::describe(Step::StepFiles, remote, Options{}).first.starts_with("Não consegui baixar"));
}

#ifndef _WIN32
// A full disk, made with a file size limit on this process.
TEST_F(Download, AFullDiskIsToldAsTheDisks) {
  const std::string big = contentOf(1 << 20, 'f');
  const ManifestFile bigEntry = entryFor("big.pak", big);
  server->serveBlob("/big.pak", big);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write fails with an error instead, which the download can report.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, to 64 KiB against a 1 MiB file. The hard limit stays, so an
  // unprivileged process may raise it back afterwards.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const base::Error err = downloadManifestFile(
      base::Context::background(), http, server->url(""), client, [](std::int64_t) {}, bigEntry);
  // Both settings belong to the whole process, so they are put back right after the call, before
  // any check and before other tests write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(base::errors::as<diskError>(err)) << err.message();
  EXPECT_TRUE(
      Launcher::describe(Step::StepFiles, err, Options{}).first.starts_with("Não consegui gravar big.pak no disco"))
      << err.message();
}
#endif

// The first call must replace an existing target. The second finds no part file and has to fail
// with the target untouched, so removing the target ahead of the rename would break it.
TEST_F(Download, RenamePartReplacesTheTarget) {
  leavePart("new");
  ASSERT_FALSE(base::writeFile(target, "old", kClientFilePerms));
  ASSERT_FALSE(renamePart(part, target, entry.Path));
  EXPECT_EQ(base::readFile(target).value_or(""), "new");

  // The part file is gone (another run moved it into place): the target must stay.
  const base::Error err = renamePart(part, target, entry.Path);
  ASSERT_TRUE(base::errors::as<downloadError>(err));
  EXPECT_TRUE(err.message().starts_with("data/file.pak: rename ")) << err.message();
  EXPECT_EQ(base::readFile(target).value_or(""), "new");
}

}  // namespace
}  // namespace launcher
