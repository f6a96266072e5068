#include "network/forward.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/format.h"
#include "base/timer.h"
#include "network/router_client.h"
#include "network/test_dial.h"
#include "support/file_handles.h"
#include "support/logs.h"
#include "support/tcp_services.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

// Only for "does it return at all": a slow machine must never fail a test.
constexpr auto kReturnsWithin = 20s;
constexpr char kServer[] = "100.64.0.1";

std::string at(int port) { return base::Sprintf("%s:%d", kServer, port); }
PortRewrite rewriteTo(int port) { return {.FromPort = port, .ToPort = port, .ToAddr = kServer}; }

using Logs = support::Logs;

std::unique_ptr<support::TcpService> mustStart(base::Result<std::unique_ptr<support::TcpService>> service) {
  if (!service) throw std::runtime_error(service.error().message());
  return std::move(*service);
}

// A port no one listens on just now, so a test can have the system pick its local port.
int freePort() {
  auto port = support::refusedPort();
  if (!port) throw std::runtime_error(port.error().message());
  return *port;
}

// The offset that serves a target on `port` at a local port the system picked.
int offsetServing(int port) { return freePort() - port; }

// Tests that must use fixed local ports skip when one of them is taken by something else.
std::optional<std::string> takenPort(const std::vector<int>& ports) {
  for (int port : ports) {
    if (!sys::TcpListener::listen("127.0.0.1", static_cast<std::uint16_t>(port))) {
      return base::Sprintf("127.0.0.1:%d is taken by another program", port);
    }
  }
  return std::nullopt;
}

// Each target of the network reached at a loopback service of its own.
DialFunc redirectDial(std::map<std::string, std::string> routes) {
  return [routes = std::move(routes)](const base::Context& ctx, std::string_view network,
                                      std::string_view address) -> base::Result<std::unique_ptr<sys::TcpConn>> {
    const auto route = routes.find(std::string(address));
    if (route == routes.end()) return base::fail(base::Errorf("no route to %s", address));
    return testing::loopbackDial()(ctx, network, route->second);
  };
}

base::Result<std::unique_ptr<sys::TcpConn>> connectLocal(int port) {
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), kReturnsWithin);
  auto conn = sys::dialTcp(ctx, base::Sprintf("127.0.0.1:%d", port));
  cancel();
  return conn;
}

std::unique_ptr<sys::TcpConn> mustConnect(int port) {
  auto conn = connectLocal(port);
  if (!conn) throw std::runtime_error(conn.error().message());
  return std::move(*conn);
}

// Everything until the peer ends its side; a connection that hangs is closed after a long while.
std::string readAll(sys::TcpConn& conn) {
  base::Timer guard(kReturnsWithin, [&conn] { conn.close(); });
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    auto got = conn.read(buffer);
    if (!got || *got == 0) return text;
    text.append(buffer.data(), *got);
  }
}

// Exactly `size` bytes, or what came before the stream ended.
std::string readExactly(sys::TcpConn& conn, std::size_t size) {
  base::Timer guard(kReturnsWithin, [&conn] { conn.close(); });
  std::string text;
  std::array<char, 4096> buffer;
  while (text.size() < size) {
    auto got = conn.read(std::span(buffer).first(std::min(buffer.size(), size - text.size())));
    if (!got || *got == 0) break;
    text.append(buffer.data(), *got);
  }
  return text;
}

std::string echoed(sys::TcpConn& conn, const std::string& text) {
  EXPECT_FALSE(conn.writeAll(text));
  return readExactly(conn, text.size());
}

class ForwardTest : public ::testing::Test {
 protected:
  base::Result<std::unique_ptr<forwarders>> start(const DialFunc& dial, const std::map<std::string, std::string>& urls,
                                                  const std::vector<PortRewrite>& ports, int offset) {
    return startForwarders(dial, urls, ports, offset, logs.func());
  }

  Logs logs;
};

TEST(ForwardTargetsTest, UrlHostPort) {
  struct Case {
    std::string url;
    std::string target;  // empty: an error
  };
  const Case cases[] = {
      {"http://100.64.0.1/index.html", "100.64.0.1:80"},
      {"https://100.64.0.1/", "100.64.0.1:443"},
      {"HTTP://100.64.0.1", "100.64.0.1:80"},
      {"http://100.64.0.1:8080/a?b=c", "100.64.0.1:8080"},
      {"https://[fd7a:115c::1]/", "[fd7a:115c::1]:443"},
      {"http://user@servidor.ts.net:4774", "servidor.ts.net:4774"},
      {"ftp://100.64.0.1/", ""},
      {"/sem/servidor", ""},
      {"http://[::1", ""},
  };
  for (const Case& c : cases) {
    auto target = urlHostPort(c.url);
    if (c.target.empty()) {
      EXPECT_FALSE(target) << c.url << " gave " << *target;
    } else {
      ASSERT_TRUE(target) << c.url << ": " << target.error().message();
      EXPECT_EQ(*target, c.target) << c.url;
    }
  }
}

TEST(ForwardTargetsTest, DistinctAndSortedAsText) {
  const std::map<std::string, std::string> urls = {
      {"site", "http://100.64.0.1/"}, {"rank", "http://100.64.0.1:4774/rank"}, {"ruim", "http://[::1"}};
  const std::vector<PortRewrite> ports = {
      rewriteTo(30303), rewriteTo(4774), {.FromPort = 1, .ToPort = 2, .ToAddr = "fd7a:115c::1"}};
  EXPECT_THAT(Targets(urls, ports),
              ElementsAre("100.64.0.1:30303", "100.64.0.1:4774", "100.64.0.1:80", "[fd7a:115c::1]:2"));
  EXPECT_TRUE(Targets({}, {}).empty());
}

TEST(ForwardTargetsTest, PortsAndLocalPorts) {
  EXPECT_EQ(targetPort("100.64.0.1:10303"), 10303);
  EXPECT_EQ(targetPort("[fd7a::1]:80"), 80);
  EXPECT_EQ(targetPort("100.64.0.1:http"), 0);

  struct Case {
    int offset, port, local;
  };
  const Case cases[] = {{0, 80, 18080},  {0, 443, 18443},   {0, 1023, 19023}, {0, 1024, 1024},
                        {0, 8080, 8080}, {0, 10303, 10303}, {100, 80, 18180}, {100, 10303, 10403}};
  for (const Case& c : cases) EXPECT_EQ(LocalPort(c.offset, c.port), c.local) << c.offset << " + " << c.port;
}

TEST_F(ForwardTest, OneForwarderPerTargetInTargetOrderEachReachingItsTarget) {
  constexpr int kOffset = 1234;
  if (auto taken = takenPort({9314, 11537, 21437, 31537})) GTEST_SKIP() << *taken;
  std::map<std::string, std::string> routes;
  std::vector<std::unique_ptr<support::TcpService>> servers;
  for (int port : {8080, 10303, 20203, 30303}) {
    servers.push_back(mustStart(support::TcpService::fixedReply(at(port))));
    routes[at(port)] = servers.back()->address();
  }

  auto fw = start(redirectDial(routes), {{"http://kelvaran/", "http://100.64.0.1:8080/web"}},
                  {rewriteTo(10303), rewriteTo(20203), rewriteTo(30303)}, kOffset);
  ASSERT_TRUE(fw) << fw.error().message();

  EXPECT_THAT(logs.startingWith("encaminhando"), ElementsAre("encaminhando 127.0.0.1:11537 -> 100.64.0.1:10303",
                                                             "encaminhando 127.0.0.1:21437 -> 100.64.0.1:20203",
                                                             "encaminhando 127.0.0.1:31537 -> 100.64.0.1:30303",
                                                             "encaminhando 127.0.0.1:9314 -> 100.64.0.1:8080"));
  EXPECT_THAT((*fw)->local, ElementsAre(Pair(at(10303), 11537), Pair(at(20203), 21437), Pair(at(30303), 31537),
                                        Pair(at(8080), 9314)));
  for (const auto& [target, local] : (*fw)->local) {
    auto game = mustConnect(local);
    EXPECT_EQ(readAll(*game), target) << "through 127.0.0.1:" << local;
  }
}

TEST_F(ForwardTest, UrlsWithoutPortAreServedOnTheMovedSchemePort) {
  constexpr int kOffset = 2345;
  if (auto taken = takenPort({20425, 20788})) GTEST_SKIP() << *taken;
  auto fw =
      start(testing::loopbackDial(), {{"a", "http://100.64.0.1/"}, {"b", "https://100.64.0.1/noticias"}}, {}, kOffset);
  ASSERT_TRUE(fw) << fw.error().message();
  EXPECT_THAT((*fw)->local, ElementsAre(Pair(at(443), 20788), Pair(at(80), 20425)));
}

TEST_F(ForwardTest, TwoTargetsOnOneLocalPortFailAndLeaveNothingOpen) {
  constexpr int kOffset = 3456;
  constexpr int kShared = 18080 + kOffset;
  if (auto taken = takenPort({kShared})) GTEST_SKIP() << *taken;
  auto fw = start(testing::loopbackDial(), {}, {rewriteTo(80), rewriteTo(18080)}, kOffset);
  ASSERT_FALSE(fw);
  EXPECT_EQ(fw.error().message(), base::Sprintf("porta local %d serviria 100.64.0.1:18080 e 100.64.0.1:80", kShared));
  // The earlier target's forwarder had opened the port; it must be free again.
  EXPECT_TRUE(sys::TcpListener::listen("127.0.0.1", kShared));
  EXPECT_THAT(logs.startingWith("listener 100.64.0.1:18080: "), ::testing::SizeIs(1));
}

TEST_F(ForwardTest, LocalPortPastTheLastPortIsRefused) {
  struct Case {
    int offset;
    std::string message;
  } cases[] = {
      {60000, "porta local 70303 fora do intervalo para 100.64.0.1:10303"},
      {std::numeric_limits<int>::max() - 100, "porta local 2147483647 fora do intervalo para 100.64.0.1:10303"},
      {std::numeric_limits<int>::min(), "porta local -2147473345 fora do intervalo para 100.64.0.1:10303"},
  };
  for (const Case& c : cases) {
    auto fw = start(testing::loopbackDial(), {}, {rewriteTo(10303)}, c.offset);
    ASSERT_FALSE(fw) << c.offset;
    EXPECT_EQ(fw.error().message(), c.message);
  }
}

TEST_F(ForwardTest, PortRewriteAndUrlToOneTargetShareOneForwarder) {
  auto fw = start(testing::loopbackDial(), {{"web", "http://100.64.0.1:8080/index.html"}}, {rewriteTo(8080)},
                  offsetServing(8080));
  ASSERT_TRUE(fw) << fw.error().message();
  EXPECT_THAT((*fw)->local, ::testing::SizeIs(1));
  EXPECT_THAT(logs.startingWith("encaminhando"), ::testing::SizeIs(1));
}

TEST_F(ForwardTest, LocalServerKeepsItsPortAndThePatchFileStillPointsAtIt) {
  auto localServer = mustStart(support::TcpService::echo());
  const int port = localServer->port();
  const std::vector<PortRewrite> ports = {rewriteTo(port)};
  auto fw = start(testing::loopbackDial(), {}, ports, 0);
  ASSERT_TRUE(fw) << fw.error().message();

  EXPECT_THAT(logs.lines(), ElementsAre(base::Sprintf("127.0.0.1:%d já atendido por um servidor local (modo host); "
                                                      "sem encaminhador para %s",
                                                      port, at(port))));
  EXPECT_THAT((*fw)->local, ElementsAre(Pair(at(port), port)));
  support::TempDir dir;
  const std::string path = dir.file("lintwax.json");
  ASSERT_FALSE(writeLocalLintwax(path, {}, ports, (*fw)->local));
  EXPECT_EQ(*base::readFile(path), base::Sprintf(R"({
  "UrlRewrites": {},
  "PortRewrites": [
    {
      "FromPort": %d,
      "ToPort": %d,
      "ToAddr": "127.0.0.1"
    }
  ]
}
)",
                                                 port, port));
}

TEST_F(ForwardTest, OpenGameConnectionOutlivesClose) {
  auto server = mustStart(support::TcpService::echo());
  auto fw = start(testing::loopbackDial(), {}, {{.FromPort = 1, .ToPort = server->port(), .ToAddr = "127.0.0.1"}},
                  offsetServing(server->port()));
  ASSERT_TRUE(fw) << fw.error().message();
  const int local = (*fw)->local.begin()->second;
  auto game = mustConnect(local);
  EXPECT_EQ(echoed(*game, "antes"), "antes");

  (*fw)->close();
  EXPECT_THAT(logs.startingWith(base::Sprintf("listener 127.0.0.1:%d: ", server->port())), ::testing::SizeIs(1));
  EXPECT_FALSE(connectLocal(local)) << "a closed forwarder still accepts";
  EXPECT_EQ(echoed(*game, "depois"), "depois");
  ASSERT_FALSE(game->closeWrite());
  EXPECT_EQ(readAll(*game), "");
  (*fw)->close();  // a second close is harmless
}

TEST_F(ForwardTest, HalfClosedGameConnectionStillReceivesTheAnswer) {
  // Answers only once the client has ended its side, with how much it had sent.
  auto server = mustStart(support::TcpService::start([](sys::TcpConn& conn) {
    std::array<char, 4096> buffer;
    std::size_t total = 0;
    for (;;) {
      auto got = conn.read(buffer);
      if (!got) return;
      if (*got == 0) break;
      total += *got;
    }
    if (!conn.writeAll(base::Sprintf("recebi %d bytes", total))) conn.closeWrite();
  }));
  auto fw = start(testing::loopbackDial(), {}, {{.FromPort = 1, .ToPort = server->port(), .ToAddr = "127.0.0.1"}},
                  offsetServing(server->port()));
  ASSERT_TRUE(fw) << fw.error().message();
  const int local = (*fw)->local.begin()->second;
  const std::string target = server->address();

  auto game = mustConnect(local);
  const std::string payload(300 * 1024, 'g');  // more than one copy buffer
  std::thread writer([&] {
    EXPECT_FALSE(game->writeAll(payload));
    EXPECT_FALSE(game->closeWrite());
  });
  EXPECT_EQ(readAll(*game), base::Sprintf("recebi %d bytes", payload.size()));
  writer.join();

  const std::string from = base::Sprintf("127.0.0.1:%d", local);
  EXPECT_TRUE(logs.waitFor(base::Sprintf("conexão %s -> %s encerrada", from, target)));
  EXPECT_THAT(logs.startingWith("conexão do jogo"),
              ElementsAre(base::Sprintf("conexão do jogo em %s -> %s", from, target)));
}

TEST_F(ForwardTest, FailedDialClosesTheGameConnectionAndTheForwarderGoesOn) {
  const base::Error refused("no route to 100.64.0.1:20203");
  const DialFunc failing = [refused](const base::Context&, std::string_view, std::string_view) {
    return base::Result<std::unique_ptr<sys::TcpConn>>(base::fail(refused));
  };
  auto fw = start(failing, {}, {rewriteTo(20203)}, offsetServing(20203));
  ASSERT_TRUE(fw) << fw.error().message();
  const int local = (*fw)->local.begin()->second;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto game = mustConnect(local);
    EXPECT_EQ(readAll(*game), "") << "attempt " << attempt;
  }
  EXPECT_TRUE(logs.waitFor("dial 100.64.0.1:20203: no route to 100.64.0.1:20203"));
}

#ifndef _WIN32
// A waiting accept already holds the descriptor of the connection to come, so the first game
// connection after the exhaustion is taken (its dial then fails) and the accept after it fails,
// while that connection still holds its descriptor.
TEST_F(ForwardTest, AcceptFailureIsLoggedOnceAndTheForwarderGoesOn) {
  auto server = mustStart(support::TcpService::echo());
  const std::vector<PortRewrite> ports = {{.FromPort = 1, .ToPort = server->port(), .ToAddr = "127.0.0.1"}};
  {
    // Every path once on forwarders of their own, gone before the exhaustion: the sanitizers
    // need descriptors to check what they meet for the first time.
    const DialFunc failing = [](const base::Context&, std::string_view, std::string_view) {
      return base::Result<std::unique_ptr<sys::TcpConn>>(base::fail(base::Error("warm-up")));
    };
    auto warmUp = startForwarders(failing, {}, ports, offsetServing(server->port()), [](std::string_view) {});
    ASSERT_TRUE(warmUp) << warmUp.error().message();
    auto game = mustConnect((*warmUp)->local.begin()->second);
    EXPECT_EQ(readAll(*game), "");
  }
  // The dial waits for the failed accept: a connection let go before it would give the accept the
  // descriptor it needs.
  const std::string anyFailure = base::Sprintf("listener %s: accept ", server->address());
  const DialFunc dialOnceFailed = [this, anyFailure, dial = testing::loopbackDial()](
                                      const base::Context& ctx, std::string_view network, std::string_view address) {
    logs.waitForPrefix(anyFailure);
    return dial(ctx, network, address);
  };
  auto fw = start(dialOnceFailed, {}, ports, offsetServing(server->port()));
  ASSERT_TRUE(fw) << fw.error().message();
  const int local = (*fw)->local.begin()->second;
  const std::string failed = base::Sprintf("listener %s: accept tcp 127.0.0.1:%d: ", server->address(), local);
  {
    support::FileHandlesExhausted exhausted;
    exhausted.freeOne();
    support::OneDescriptorClient first(static_cast<std::uint16_t>(local));
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(logs.waitForPrefix(failed));
    // Several retries fail while the handles stay taken; the log still has one line.
    std::this_thread::sleep_for(300ms);
  }
  auto game = mustConnect(local);
  EXPECT_EQ(echoed(*game, "pong"), "pong");
  EXPECT_THAT(logs.startingWith(failed), ElementsAre(::testing::HasSubstr("too many open files")));
}
#endif

TEST_F(ForwardTest, CarriesBothWaysThroughTheStandInRouter) {
  putenv(const_cast<char*>("TAVURO_NET_SCRIPT="));  // the stand-in's default: ready at once
  auto server = mustStart(support::TcpService::echo());
  Config config;
  config.Tailscale.AuthKey = "tskey-auth-teste";
  RouterOptions options;
  options.Exe = TAVURO_NET_EXE;
  auto made = NewRouter(options)(config);
  ASSERT_TRUE(made) << made.error().message();
  std::shared_ptr<Tailnet> tailnet = *made;
  {
    auto [ctx, cancel] = base::withTimeout(base::Context::background(), kReturnsWithin);
    auto up = tailnet->Up(ctx);
    cancel();
    ASSERT_TRUE(up) << up.error().message();
  }
  const DialFunc dial = [tailnet](const base::Context& ctx, std::string_view network, std::string_view address) {
    return tailnet->Dial(ctx, network, address);
  };
  auto fw = start(dial, {}, {{.FromPort = 1, .ToPort = server->port(), .ToAddr = "127.0.0.1"}},
                  offsetServing(server->port()));
  ASSERT_TRUE(fw) << fw.error().message();

  auto game = mustConnect((*fw)->local.begin()->second);
  const std::string payload(100 * 1024, 'r');
  EXPECT_EQ(echoed(*game, payload), payload);
  ASSERT_FALSE(game->closeWrite());
  EXPECT_EQ(readAll(*game), "");
  (*fw)->close();
  EXPECT_FALSE(tailnet->Close());
}

class LintwaxFileTest : public ::testing::Test {
 protected:
  std::string written(const std::map<std::string, std::string>& urls, const std::vector<PortRewrite>& ports,
                      const std::map<std::string, int>& local) {
    EXPECT_FALSE(writeLocalLintwax(path, urls, ports, local));
    auto text = base::readFile(path);
    return text ? *text : text.error().message();
  }

  support::TempDir dir;
  std::string path = dir.file("lintwax.json");
};

TEST_F(LintwaxFileTest, ServedTargetsPointAtLoopbackAndTheRestStaysAsConfigured) {
  const std::map<std::string, std::string> urls = {
      {"http://kelvaran.example/news?a=1&b=<x>", "http://100.64.0.1:8080/news/index.html?x=1&y=2"},
      {"b", "https://100.64.0.1/"},
      {"a", "http://10.9.9.9:9000/fora"},
      {"c", "http://[::1"},
  };
  const std::vector<PortRewrite> ports = {
      {.FromPort = 10303, .ToPort = 10303, .ToAddr = kServer},
      {.FromPort = 20203, .ToPort = 20203, .ToAddr = kServer},
      {.FromPort = 5, .ToPort = 6, .ToAddr = "10.9.9.9"},
  };
  const std::map<std::string, int> local = {{at(8080), 8080}, {at(443), 18443}, {at(10303), 10303}, {at(20203), 20203}};
  EXPECT_EQ(written(urls, ports, local), R"({
  "UrlRewrites": {
    "a": "http://10.9.9.9:9000/fora",
    "b": "https://127.0.0.1:18443/",
    "c": "http://[::1",
    "http://kelvaran.example/news?a=1&b=<x>": "http://127.0.0.1:8080/news/index.html?x=1&y=2"
  },
  "PortRewrites": [
    {
      "FromPort": 10303,
      "ToPort": 10303,
      "ToAddr": "127.0.0.1"
    },
    {
      "FromPort": 20203,
      "ToPort": 20203,
      "ToAddr": "127.0.0.1"
    },
    {
      "FromPort": 5,
      "ToPort": 0,
      "ToAddr": "127.0.0.1"
    }
  ]
}
)");
}

TEST_F(LintwaxFileTest, EmptyBlockAndReplacedFile) {
  ASSERT_FALSE(base::writeFile(path, std::string(4096, 'x'), base::kOwnerOnlyFile));
  EXPECT_EQ(written({}, {}, {}), "{\n  \"UrlRewrites\": {},\n  \"PortRewrites\": []\n}\n");
  const auto perms = std::filesystem::status(base::fsPath(path)).permissions();
  EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none) << "not readable by all";
}

TEST_F(LintwaxFileTest, UnwritablePathGivesTheFileError) {
  const base::Error err = writeLocalLintwax(dir.file("nao-existe/lintwax.json"), {}, {}, {});
  EXPECT_THAT(err.message(), StartsWith("open "));
}

}  // namespace
}  // namespace launcher
