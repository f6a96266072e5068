/*
 * Runs sys::TcpListener, sys::TcpConn and sys::dialTcp against real loopback sockets, mostly on
 * ports the system picks. The listener tests come first, then tests on a connected pair whose two
 * ends live in one process, then dials by address and context, and last the helper services the
 * dial tests lean on. Tests of blocking calls share one pattern: the call runs in a std::async
 * task, the test thread closes or cancels, and the future must be ready within kReturnsWithin.
 * Error kinds are checked along with message texts, so the wording of many messages is part of
 * what is held fixed here.
 */
#include "sys/net.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "support/tcp_services.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Only for "does it return at all": a slow machine must never fail a test.
constexpr auto kReturnsWithin = 5s;

// Reads until the peer ends its side, which read reports as 0 bytes, so it blocks for as long as
// the peer keeps its writing side open. After a read error the test is marked failed and the bytes
// gathered so far are returned.
std::string readAll(sys::TcpConn& conn) {
  std::string text;
  std::array<char, 1024> buffer;
  for (;;) {
    auto got = conn.read(buffer);
    if (!got) {
      ADD_FAILURE() << got.error().message();
      return text;
    }
    if (*got == 0) return text;
    text.append(buffer.data(), *got);
  }
}

// Gives nullptr after recording the failure, so a caller that goes on to use the connection has to
// assert on it first. The message is only evaluated when the expectation fails, which is why
// conn.error() can stand there.
std::unique_ptr<sys::TcpConn> mustDial(std::string_view address) {
  auto conn = sys::dialTcp(base::Context::background(), address);
  EXPECT_TRUE(conn) << conn.error().message();
  return conn ? std::move(*conn) : nullptr;
}

// A listener with one connection: the client's end and the server's end.
class ConnectedPair : public ::testing::Test {
 protected:
  void SetUp() override {
    auto listening = sys::TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(listening) << listening.error().message();
    listener = std::move(*listening);
    // Dialling before accepting works on a single thread because the system completes the
    // handshake for a listening socket by itself; the connection then waits in the backlog until
    // accept picks it up.
    client = mustDial(listener->address());
    ASSERT_TRUE(client);
    auto accepted = listener->accept();
    ASSERT_TRUE(accepted) << accepted.error().message();
    server = std::move(*accepted);
  }

  std::unique_ptr<sys::TcpListener> listener;
  std::shared_ptr<sys::TcpConn> client;
  std::shared_ptr<sys::TcpConn> server;
};

TEST(TcpListenerTest, PortZeroLetsTheSystemPick) {
  auto listener = sys::TcpListener::listen("127.0.0.1", 0);
  ASSERT_TRUE(listener) << listener.error().message();
  EXPECT_NE((*listener)->port(), 0);
  EXPECT_EQ((*listener)->address(), base::Sprintf("127.0.0.1:%d", (*listener)->port()));
}

TEST(TcpListenerTest, ListensOnTheGivenPort) {
  // A port that refuses connections has no listener, so the test can bind it as a known free port.
  const auto port = support::refusedPort();
  ASSERT_TRUE(port) << port.error().message();
  auto listener = sys::TcpListener::listen("127.0.0.1", *port);
  ASSERT_TRUE(listener) << listener.error().message();
  EXPECT_EQ((*listener)->port(), *port);
}

TEST(TcpListenerTest, TakenPortFailsWithAddressInUse) {
  auto first = sys::TcpListener::listen("127.0.0.1", 0);
  ASSERT_TRUE(first) << first.error().message();
  const auto port = (*first)->port();

  // first is still open here, and that is what keeps the port taken.
  auto second = sys::TcpListener::listen("127.0.0.1", port);
  ASSERT_FALSE(second);
  EXPECT_TRUE(base::errors::is(second.error(), base::ErrorKind::AddressInUse));
  EXPECT_EQ(second.error().message(), base::Sprintf("listen tcp 127.0.0.1:%d: bind: address already in use", port));
}

TEST(TcpListenerTest, ClosedListenerFreesItsPort) {
  auto first = sys::TcpListener::listen("127.0.0.1", 0);
  ASSERT_TRUE(first) << first.error().message();
  const auto port = (*first)->port();
  (*first)->close();
  // The port number can still be asked for after close.
  EXPECT_EQ((*first)->port(), port);

  auto second = sys::TcpListener::listen("127.0.0.1", port);
  EXPECT_TRUE(second) << second.error().message();
}

TEST(TcpListenerTest, CloseFromAnotherThreadEndsAWaitingAccept) {
  auto listener = sys::TcpListener::listen("127.0.0.1", 0);
  ASSERT_TRUE(listener) << listener.error().message();
  // The async policy matters: a deferred task would not start before get(), and wait_for would
  // report it as deferred. The future is declared after the listener, so it is destroyed first and
  // its thread has ended before the listener goes.
  auto waiting = std::async(std::launch::async, [&] { return (*listener)->accept(); });
  std::this_thread::sleep_for(100ms);  // most likely blocked by now; either way it must end
  (*listener)->close();

  ASSERT_EQ(waiting.wait_for(kReturnsWithin), std::future_status::ready);
  const auto accepted = waiting.get();
  ASSERT_FALSE(accepted);
  EXPECT_TRUE(base::errors::is(accepted.error(), base::ErrorKind::Closed));
  EXPECT_THAT(accepted.error().message(), HasSubstr("use of closed network connection"));

  (*listener)->close();  // idempotent
  const auto again = (*listener)->accept();
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::errors::is(again.error(), base::ErrorKind::Closed));
}

// Connections that arrive at the same moment are all accepted, however the accepts and the
// arrivals interleave: a listener that misses one leaves its client waiting for good.
TEST(TcpListenerTest, ConnectionsArrivingTogetherAreAllAccepted) {
  auto listening = sys::TcpListener::listen("127.0.0.1", 0);
  ASSERT_TRUE(listening) << listening.error().message();
  sys::TcpListener& listener = **listening;
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::unique_ptr<sys::TcpConn>> accepted;  // guarded by mu
  std::thread acceptor([&] {
    for (;;) {
      auto conn = listener.accept();
      if (!conn) return;
      std::lock_guard lock(mu);
      accepted.push_back(std::move(*conn));
      arrived.notify_all();
    }
  });
  constexpr int kRounds = 200;
  constexpr std::size_t kTogether = 3;
  // Stops at the first failing round. Otherwise a listener that loses connections could cost the
  // full 5 s wait in each of 200 rounds.
  for (int round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
    std::vector<std::thread> dials;
    // The returned connection is dropped at once, so a client may already be gone when its
    // connection is accepted. It has to be accepted all the same.
    for (std::size_t i = 0; i < kTogether; ++i) dials.emplace_back([&] { mustDial(listener.address()); });
    for (auto& dial : dials) dial.join();
    std::unique_lock lock(mu);
    // The count is compared for equality, which holds only because accepted is emptied under the
    // lock at the end of each round. A late arrival from one round would spoil the next.
    EXPECT_TRUE(arrived.wait_for(lock, kReturnsWithin, [&] { return accepted.size() == kTogether; }))
        << "round " << round << ": " << accepted.size() << " of " << kTogether << " connections accepted";
    accepted.clear();
  }
  // Closing makes the pending accept fail, which is the acceptor loop's only way out. Joining
  // first would wait forever.
  listener.close();
  acceptor.join();
}

TEST_F(ConnectedPair, BytesFlowBothWays) {
  ASSERT_FALSE(client->writeAll("ping"));
  std::array<char, 16> buffer;
  std::string received;
  // TCP keeps no message boundaries, so the 4 bytes may come in several reads. A read of 0 means
  // the peer has ended, and without the check below it would loop endlessly.
  while (received.size() < 4) {
    auto got = server->read(buffer);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_NE(*got, 0u);
    received.append(buffer.data(), *got);
  }
  EXPECT_EQ(received, "ping");

  ASSERT_FALSE(server->writeAll("pong"));
  // Ends the stream so that readAll can return; "pong" was written before and still arrives ahead
  // of the end.
  server->close();
  EXPECT_EQ(readAll(*client), "pong");
}

TEST_F(ConnectedPair, AddressesNameBothEnds) {
  EXPECT_EQ(client->remoteAddress(), listener->address());
  EXPECT_EQ(server->localAddress(), listener->address());
  // The two ends see the same connection mirrored: what is local to one is remote to the other.
  EXPECT_EQ(server->remoteAddress(), client->localAddress());
  EXPECT_EQ(client->localAddress(), base::Sprintf("127.0.0.1:%d", client->localPort()));
}

TEST_F(ConnectedPair, HalfCloseStillLetsTheAnswerThrough) {
  ASSERT_FALSE(client->writeAll("question"));
  // Ends only the client's sending direction. The server's readAll returns, while the client can
  // still receive the answer.
  ASSERT_FALSE(client->closeWrite());

  EXPECT_EQ(readAll(*server), "question");  // ends because the client ended its side
  ASSERT_FALSE(server->writeAll("answer"));
  server->close();
  EXPECT_EQ(readAll(*client), "answer");
}

TEST_F(ConnectedPair, CloseFromAnotherThreadEndsAWaitingRead) {
  auto reading = std::async(std::launch::async, [&] {
    std::array<char, 16> buffer;
    return client->read(buffer);
  });
  std::this_thread::sleep_for(100ms);
  client->close();

  ASSERT_EQ(reading.wait_for(kReturnsWithin), std::future_status::ready);
  const auto got = reading.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::errors::is(got.error(), base::ErrorKind::Closed));
  // Both addresses are asked for after close, so the connection has to remember them beyond the
  // life of its socket.
  EXPECT_EQ(got.error().message(), base::Sprintf("read tcp %s->%s: use of closed network connection",
                                                 client->localAddress(), client->remoteAddress()));
}

// Writes into a peer that never reads, so the buffers fill and the writer waits.
std::future<base::Error> writeUntilStuck(sys::TcpConn& conn) {
  // The task holds a reference, so the connection must stay alive until the future is ready. The
  // loop stops at the first error; 1024 chunks of 1 MiB make up the gigabyte named in the last
  // message.
  return std::async(std::launch::async, [&conn] {
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 1024; ++i) {
      if (auto err = conn.writeAll(chunk)) return err;
    }
    return base::errors::New("a gigabyte went into a peer that never reads");
  });
}

TEST_F(ConnectedPair, CloseFromAnotherThreadEndsAWriteThatCannotProceed) {
  // 0 ms must not mean "time out at once": the writer is left alone for 200 ms and still has to
  // end with Closed, not Timeout. One hour covers a limit that is set but far from reached. It is
  // converted because both list elements need the same type.
  for (const auto limit : {0ms, std::chrono::milliseconds(1h)}) {
    SCOPED_TRACE(limit.count());
    // Makes a new pair for each limit, since a closed client cannot be used again. The first pass
    // replaces the pair the fixture has already set up.
    SetUp();
    client->setWriteTimeout(limit);
    auto writing = writeUntilStuck(*client);
    std::this_thread::sleep_for(200ms);
    client->close();

    ASSERT_EQ(writing.wait_for(kReturnsWithin), std::future_status::ready);
    const auto err = writing.get();
    EXPECT_TRUE(base::errors::is(err, base::ErrorKind::Closed)) << err.message();
  }
}

// With a write timeout a peer that does not read is given up on; one that reads gets everything.
TEST_F(ConnectedPair, WriteTimeoutEndsOnlyAWriteThePeerTakesNothingOf) {
  client->setWriteTimeout(200ms);
  auto writing = writeUntilStuck(*client);
  ASSERT_EQ(writing.wait_for(kReturnsWithin), std::future_status::ready);
  const auto err = writing.get();
  EXPECT_TRUE(base::errors::is(err, base::ErrorKind::Timeout)) << err.message();
  EXPECT_EQ(err.message(),
            base::Sprintf("write tcp %s->%s: i/o timeout", client->localAddress(), client->remoteAddress()));

  // The second half needs a new pair, because the first one's buffers are full and its write has
  // failed.
  SetUp();
  client->setWriteTimeout(200ms);
  auto reading = std::async(std::launch::async, [&] { return readAll(*server); });
  std::string sent;
  // 64 pieces of 128 KiB make 8 MiB. Neighbouring pieces carry different letters, with 'a' coming
  // round again at piece 26, so a lost or swapped piece shows up in the comparison.
  for (int i = 0; i < 64; ++i) sent += std::string(128 * 1024, static_cast<char>('a' + i % 26));
  EXPECT_FALSE(client->writeAll(sent));
  // Gives the reader its end of stream; what is still in the buffers has to be delivered before
  // it.
  client->close();
  ASSERT_EQ(reading.wait_for(kReturnsWithin), std::future_status::ready);
  EXPECT_EQ(reading.get(), sent);
}

TEST_F(ConnectedPair, ClosedConnectionRefusesFurtherUse) {
  client->close();
  client->close();  // idempotent
  std::array<char, 4> buffer;
  const auto got = client->read(buffer);
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::errors::is(got.error(), base::ErrorKind::Closed));
  EXPECT_TRUE(base::errors::is(client->writeAll("late"), base::ErrorKind::Closed));
  EXPECT_TRUE(base::errors::is(client->closeWrite(), base::ErrorKind::Closed));

  EXPECT_EQ(readAll(*server), "");  // the peer sees the end
}

TEST(DialTest, RefusedPortGivesConnectionRefused) {
  const auto port = support::refusedPort();
  ASSERT_TRUE(port) << port.error().message();
  const auto address = base::Sprintf("127.0.0.1:%d", *port);

  const auto conn = sys::dialTcp(base::Context::background(), address);
  ASSERT_FALSE(conn);
  EXPECT_TRUE(base::errors::is(conn.error(), base::ErrorKind::ConnectionRefused));
  EXPECT_EQ(conn.error().message(), base::Sprintf("dial tcp %s: connect: connection refused", address));
}

TEST(DialTest, EndedContextStopsTheDial) {
  // A live service is behind the address, so the dial would succeed if the context did not stop
  // it.
  auto service = support::TcpService::echo();
  ASSERT_TRUE(service) << service.error().message();
  const auto address = (*service)->address();

  auto [canceled, cancel] = base::withCancel(base::Context::background());
  cancel();
  // A negative timeout gives a context whose deadline has passed before the dial begins.
  auto [expired, cancelExpired] = base::withTimeout(base::Context::background(), -1s);
  // An error answers to two questions: errors::is must find the context's reason, while kind()
  // gives the dial error's own kind. For the canceled context these are Canceled and None, for the
  // expired one DeadlineExceeded and Timeout.
  struct Case {
    const char* name;
    base::Context ctx;
    base::ErrorKind contextKind;
    base::ErrorKind dialKind;
    std::string text;
  };
  const Case cases[] = {
      {"canceled", canceled, base::ErrorKind::Canceled, base::ErrorKind::None,
       base::Sprintf("dial tcp %s: operation was canceled", address)},
      {"deadline passed", expired, base::ErrorKind::DeadlineExceeded, base::ErrorKind::Timeout,
       base::Sprintf("dial tcp %s: i/o timeout", address)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto conn = sys::dialTcp(c.ctx, address);
    ASSERT_FALSE(conn);
    EXPECT_TRUE(base::errors::is(conn.error(), c.contextKind));
    EXPECT_EQ(conn.error().kind(), c.dialKind);
    EXPECT_EQ(conn.error().message(), c.text);
  }
  cancelExpired();
}

// Cancelling while dials run: each one either connects or reports the cancellation, never
// anything else, and none hangs.
TEST(DialTest, CancelDuringDialsEndsThemCleanly) {
  auto service = support::TcpService::echo();
  ASSERT_TRUE(service) << service.error().message();
  for (int round = 0; round < 10; ++round) {
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    // ctx = ctx gives the task its own copy of the context instead of a reference to the
    // structured binding; the service is still taken by reference.
    auto dialing = std::async(std::launch::async, [&, ctx = ctx] {
      std::vector<base::Result<std::unique_ptr<sys::TcpConn>>> results;
      for (int i = 0; i < 5; ++i) results.push_back(sys::dialTcp(ctx, (*service)->address()));
      return results;
    });
    // Shifts the cancellation from 0 µs in round 0 to at least 1800 µs in round 9, so that it can
    // fall before, between or during the five dials.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 200));
    cancel();
    ASSERT_EQ(dialing.wait_for(kReturnsWithin), std::future_status::ready);
    for (const auto& result : dialing.get()) {
      if (!result) {
        EXPECT_TRUE(base::errors::is(result.error(), base::ErrorKind::Canceled)) << result.error().message();
      }
    }
  }
}

TEST(DialTest, AcceptsHostForms) {
  auto service = support::TcpService::echo();
  ASSERT_TRUE(service) << service.error().message();
  for (const auto& address : {(*service)->address(), base::Sprintf("localhost:%d", (*service)->port())}) {
    SCOPED_TRACE(address);
    auto conn = mustDial(address);
    ASSERT_TRUE(conn);
    ASSERT_FALSE(conn->writeAll("echo me"));
    // The echo service has to see the end of the input before it ends its own side, and readAll
    // waits for that end.
    ASSERT_FALSE(conn->closeWrite());
    EXPECT_EQ(readAll(*conn), "echo me");
  }
}

TEST(DialTest, ReachesAnIPv6Listener) {
  auto listener = sys::TcpListener::listen("::1", 0);
  // A machine without IPv6 skips the test instead of failing it.
  if (!listener) GTEST_SKIP() << "no IPv6 loopback here: " << listener.error().message();
  const auto address = base::Sprintf("[::1]:%d", (*listener)->port());
  EXPECT_EQ((*listener)->address(), address);
  auto conn = mustDial(address);
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->remoteAddress(), address);
}

TEST(DialTest, MalformedAddressesFail) {
  // In order: no port, an empty port, one above the highest port 65535, a service name instead of
  // a number, a bracket left open, and an IPv6 address without brackets, whose colons make the
  // port ambiguous. Only the prefix of the message is checked, not the reason after it.
  for (const char* address : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:http", "[::1:80", "::1:80"}) {
    SCOPED_TRACE(address);
    const auto conn = sys::dialTcp(base::Context::background(), address);
    ASSERT_FALSE(conn);
    EXPECT_THAT(conn.error().message(), StartsWith(base::Sprintf("dial tcp %s: ", address)));
  }
}

TEST(TcpServicesTest, AnswerAsDescribed) {
  auto reply = support::TcpService::fixedReply("hello there");
  ASSERT_TRUE(reply) << reply.error().message();
  auto conn = mustDial((*reply)->address());
  ASSERT_TRUE(conn);
  EXPECT_EQ(readAll(*conn), "hello there");

  auto silent = support::TcpService::silent();
  ASSERT_TRUE(silent) << silent.error().message();
  std::shared_ptr<sys::TcpConn> quiet = mustDial((*silent)->address());
  ASSERT_TRUE(quiet);
  ASSERT_FALSE(quiet->writeAll("anyone?"));
  auto reading = std::async(std::launch::async, [&] {
    std::array<char, 16> buffer;
    return quiet->read(buffer);
  });
  EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout);  // nothing comes back
  quiet->close();
  ASSERT_EQ(reading.wait_for(kReturnsWithin), std::future_status::ready);
  const auto got = reading.get();
  // Closing may end the read with an error or with 0 bytes; both are accepted, as long as no data
  // came.
  EXPECT_FALSE(got && *got > 0);
}

}  // namespace
