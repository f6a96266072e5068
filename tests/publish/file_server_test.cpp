#include "file_server.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#include <sys/stat.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/timer.h"
#include "support/file_handles.h"
#include "support/logs.h"
#include "support/temp_dir.h"
#include "sys/net.h"

namespace publish {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Only for "does it happen at all": a slow machine must never fail a test.
constexpr auto kReturnsWithin = 20s;

std::unique_ptr<sys::TcpConn> mustDial(std::uint16_t port) {
  auto conn = sys::dialTcp(base::Context::background(), "127.0.0.1:" + std::to_string(port));
  if (!conn) throw std::runtime_error(conn.error().message());
  return std::move(*conn);
}

// Everything until the server ends its side (or closes), bounded in case it never does.
std::string readAll(sys::TcpConn& conn) {
  base::Timer guard(kReturnsWithin, [&conn] { conn.close(); });
  std::string text;
  char buffer[4096];
  for (auto got = conn.read(buffer); got && *got > 0; got = conn.read(buffer)) text.append(buffer, *got);
  return text;
}

struct RawAnswer {
  int status = 0;
  std::string body;
};

RawAnswer parseAnswer(const std::string& answer) {
  const auto bodyAt = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 ") || bodyAt == std::string::npos) return {};
  return {std::stoi(answer.substr(9, 3)), answer.substr(bodyAt + 4)};
}

// Sent by hand: an HTTP client would tidy "/../" away before the server could refuse it.
RawAnswer rawGet(std::uint16_t port, const std::string& target, const std::string& range = "") {
  auto conn = mustDial(port);
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n";
  if (!range.empty()) request += "Range: " + range + "\r\n";
  if (conn->writeAll(request + "\r\n")) return {};
  return parseAnswer(readAll(*conn));
}

std::unique_ptr<FileServer> mustServe(const std::string& dir, base::LogFunc logf, ServeLimits limits = {}) {
  auto server = FileServer::start(dir, "127.0.0.1", 0, std::move(logf), limits);
  if (!server) throw std::runtime_error(server.error().message());
  return std::move(*server);
}

TEST(FileServer, ServesRangesAndNeverLeavesTheFolder) {
  support::TempDir dir;
  dir.write("pub/a b.txt", "0123456789");
  dir.write("secret.txt", "no");
  auto server = mustServe(dir.file("pub"), [](std::string_view) {});

  struct Case {
    std::string target;
    std::string range;
    int status;
    std::string body;
  } cases[] = {
      {"/a%20b.txt", "", 200, "0123456789"}, {"/a%20b.txt", "bytes=4-", 206, "456789"},
      {"/a%20b.txt", "bytes=10-", 416, ""},  {"/a%20b.txt", "bytes=2-5", 200, "0123456789"},
      {"/./x/../a%20b.txt", "", 400, ""},    {"/../secret.txt", "", 400, ""},
      {"/%2e%2e/secret.txt", "", 400, ""},   {"/..%2fsecret.txt", "", 400, ""},
      {"/..%5csecret.txt", "", 400, ""},     {"/", "", 400, ""},
      {"/missing.txt", "", 404, ""},
  };
  for (const auto& c : cases) {
    const RawAnswer answer = rawGet(server->port(), c.target, c.range);
    EXPECT_EQ(answer.status, c.status) << c.target << " " << c.range;
    EXPECT_EQ(answer.body, c.body) << c.target << " " << c.range;
  }
}

TEST(FileServer, RequestLineIsQuotedInTheLog) {
  support::TempDir dir;
  dir.write("pub/a.txt", "a");
  support::Logs logs;
  auto server = mustServe(dir.file("pub"), logs.func());
  auto conn = mustDial(server->port());
  ASSERT_FALSE(conn->writeAll("GET /a.txt\x1b[2J\nfalso 200 HTTP/1.1\r\n\r\n"));
  readAll(*conn);
  ASSERT_TRUE(logs.waitForPrefix(R"("GET /a.txt\x1b[2J\nfalso 200 HTTP/1.1" )"));
  for (const std::string& line : logs.lines()) EXPECT_EQ(line.find_first_of("\x1b\n"), std::string::npos) << line;
}

// With room for one client, each kind of hog is cut after the limits so the next client is served.
TEST(FileServer, SlowClientsAreCutSoOthersGetTheirTurn) {
  support::TempDir dir;
  dir.write("pub/a.txt", "0123456789");
  // Far more than the system buffers of a loopback connection hold, so the server's write blocks.
  dir.write("pub/big.bin", std::string(std::size_t{64} << 20, 'x'));
  auto server =
      mustServe(dir.file("pub"), [](std::string_view) {}, {.head = 200ms, .stalled = 200ms, .connections = 1});

  struct Case {
    std::string name;
    std::string sends;
    bool readsAnswer;
  } cases[] = {
      {"silent", "", false},
      {"unfinished head", "GET /a.txt HTTP/1.1\r\nHost: x\r\n", false},
      {"never closes after its answer", "GET /a.txt HTTP/1.1\r\n\r\n", true},
      {"never reads its answer", "GET /big.bin HTTP/1.1\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    auto hog = mustDial(server->port());
    if (!c.sends.empty()) {
      ASSERT_FALSE(hog->writeAll(c.sends)) << c.name;
    }
    if (c.readsAnswer) {
      EXPECT_EQ(parseAnswer(readAll(*hog)).status, 200) << c.name;
    }
    const RawAnswer next = rawGet(server->port(), "/a.txt");
    EXPECT_EQ(next.status, 200) << c.name;
    EXPECT_EQ(next.body, "0123456789") << c.name;
  }
}

// Every place taken by clients that do not read their answers, big or small, with the limits an
// owner gets: they give their places up within the stall limit, long before the silent client's
// limit, and the next client is answered.
TEST(FileServer, ClientsThatDoNotReadGiveTheirPlacesUp) {
  support::TempDir dir;
  dir.write("pub/a.txt", "0123456789");
  dir.write("pub/big.bin", std::string(std::size_t{64} << 20, 'x'));
  constexpr std::size_t kPlaces = 4;
  auto server = mustServe(dir.file("pub"), [](std::string_view) {}, {.head = 1h, .connections = kPlaces});
  std::vector<std::unique_ptr<sys::TcpConn>> hogs;
  for (std::size_t i = 0; i < kPlaces; ++i) {
    hogs.push_back(mustDial(server->port()));
    ASSERT_FALSE(hogs.back()->writeAll(i % 2 == 0 ? "GET /big.bin HTTP/1.1\r\n\r\n" : "GET /a.txt HTTP/1.1\r\n\r\n"));
  }
  const RawAnswer next = rawGet(server->port(), "/a.txt");
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "0123456789");
}

#ifndef _WIN32
TEST(FileServer, LinksLeavingTheFolderAndNonRegularFilesAreRefused) {
  support::TempDir dir;
  dir.write("pub/a.txt", "inside");
  dir.write("pub/sub/b.txt", "b");
  dir.write("secret.txt", "outside");
  fs::create_symlink("a.txt", dir.file("pub/to-inside"));
  fs::create_symlink("../secret.txt", dir.file("pub/to-outside"));
  fs::create_directory_symlink("..", dir.file("pub/up"));
  ASSERT_EQ(::mkfifo(dir.file("pub/fifo").c_str(), 0600), 0);
  auto server = mustServe(dir.file("pub"), [](std::string_view) {});

  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/to-inside", 200, "inside"},    {"/to-outside", 403, ""}, {"/up/secret.txt", 403, ""},
      {"/up/pub/a.txt", 200, "inside"}, {"/fifo", 404, ""},       {"/sub", 404, ""},
  };
  for (const auto& c : cases) {
    const RawAnswer answer = rawGet(server->port(), c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
}

// A waiting accept already holds the descriptor of the connection to come, so the first client
// after the exhaustion is taken and the accept after it fails.
TEST(FileServer, AcceptFailureIsLoggedOnceAndServingGoesOn) {
  support::TempDir dir;
  dir.write("pub/a.txt", "a");
  {
    // Every path once on a server of its own, gone with all its handles before the exhaustion:
    // the sanitizers need descriptors to check what they meet for the first time.
    auto warmUp = mustServe(dir.file("pub"), [](std::string_view) {});
    ASSERT_EQ(rawGet(warmUp->port(), "/a.txt").status, 200);
  }
  support::Logs logs;
  auto server = mustServe(dir.file("pub"), logs.func());
  std::optional<support::OneDescriptorClient> client;
  {
    support::FileHandlesExhausted exhausted;
    exhausted.freeOne();
    client.emplace(server->port());
    ASSERT_TRUE(client->connected());
    ASSERT_TRUE(logs.waitForPrefix("accept: "));
    // Several retries fail while the handles stay taken; the log still has one line.
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_TRUE(client->send("GET /a.txt HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(parseAnswer(client->receive()).status, 200);
  EXPECT_EQ(rawGet(server->port(), "/a.txt").status, 200);
  const auto failures = logs.startingWith("accept: ");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures.front().find("too many open files"), std::string::npos) << failures.front();
}
#endif

#ifdef __GLIBC__
// Threads made from now on ask for a stack no machine has, so creating one fails.
class ThreadsCannotStart {
 public:
  ThreadsCannotStart() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsCannotStart() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

TEST(FileServer, ConnectionIsRefusedWhenNoThreadCanStart) {
  support::TempDir dir;
  dir.write("pub/a.txt", "a");
  support::Logs logs;
  auto server = mustServe(dir.file("pub"), logs.func());
  {
    base::Timer startsTheTimerThread(1h, [] {});
    ThreadsCannotStart noThreads;
    auto refused = mustDial(server->port());
    EXPECT_EQ(readAll(*refused), "");
    ASSERT_TRUE(logs.waitForPrefix("conexão recusada: "));
  }
  EXPECT_EQ(rawGet(server->port(), "/a.txt").status, 200);
}
#endif

}  // namespace
}  // namespace publish
