/*
 * Exercises the HTTP client against local servers: a routing server that records the requests it
 * gets, a raw responder that sends scripted bytes, and plain TCP services that close connections
 * at chosen moments. A typical test sets up the server's behaviour, runs a transfer through
 * httpGet, httpFetch or a shared HttpClient, and then checks the answer or the error and, where it
 * matters, what the server saw. Errors are judged by kind and often by exact text, with withoutUrl
 * taking off the part that names the request. Tests about limits and cancelling also measure how
 * long the transfer took.
 */
#include "sys/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "base/format.h"
#include "support/http_server.h"
#include "support/raw_http_responder.h"
#include "support/tcp_services.h"
#include "sys/crypto.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A bound that only a transfer that ignores its cancellation would exceed.
constexpr auto kPrompt = 5s;

// GoogleTest builds a new fixture for each test, so every test has a server of its own and
// recorded requests, routes and connection counts do not carry over.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::HttpServer::start();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a null
    // server.
    ASSERT_TRUE(started) << started.error().message();
    server = std::move(*started);
  }

  // Fills in only the URL and leaves the method, headers and limits at their defaults. A test sets
  // the fields it is about before fetching.
  sys::HttpRequest get(std::string_view path) { return {.url = server->url(path)}; }

  // Uses the background context, which no test cancels, so what can end the transfer is the server
  // or the request's own limits. Tests that need a context of their own call httpGet or httpFetch
  // directly.
  base::Result<sys::HttpResponse> fetch(const sys::HttpRequest& req, std::size_t maxBody = 1 << 20) {
    return sys::httpGet(base::Context::background(), req, maxBody);
  }

  // Held by pointer so that a test can stop the server before its own end, as the one that serves
  // a file from disk does.
  std::unique_ptr<support::HttpServer> server;
};

TEST_F(HttpTest, GetGivesStatusHeadersAndBody) {
  server->route("/hello", {.body = "hello world", .headers = {{"X-Tag", "blue"}}});
  auto response = fetch(get("/hello"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->head.status, 200);
  // Header names are looked up without regard to case, and a header that did not come reads as an
  // empty text and not as an error.
  EXPECT_EQ(response->head.header("x-tag"), "blue");
  EXPECT_EQ(response->head.header("CONTENT-LENGTH"), "11");
  EXPECT_EQ(response->head.header("X-Missing"), "");
  EXPECT_EQ(response->body, "hello world");
}

TEST_F(HttpTest, RangeAndQueryReachTheServerForBlobsAndFiles) {
  const std::string content = "0123456789abcdef";
  // The server's port is part of the name, so test processes running at the same time do not write
  // over each other's file.
  const auto file =
      std::filesystem::temp_directory_path() / ("tavuro-http-test-" + std::to_string(server->port()) + ".bin");
  { std::ofstream(file, std::ios::binary) << content; }
  server->serveBlob("/blob", content);
  server->serveFile("/file", file);

  // One route was given the bytes and the other a path on disk; both must answer the same range in
  // the same way.
  for (const char* path : {"/blob", "/file"}) {
    SCOPED_TRACE(path);
    auto req = get(std::string(path) + "?t=42");
    req.headers = {{"Range", "bytes=10-"}};
    auto response = fetch(req);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->head.status, 206);
    // The content has 16 bytes, so an open range from 10 covers the indexes 10 to 15, which are
    // the six bytes "abcdef".
    EXPECT_EQ(response->head.header("Content-Range"), "bytes 10-15/16");
    EXPECT_EQ(response->body, "abcdef");
    const auto seen = server->requests().back();
    EXPECT_EQ(seen.method, "GET");
    // The query is recorded apart from the path, and the route was found although the request
    // carried "?t=42".
    EXPECT_EQ(seen.path, path);
    EXPECT_EQ(seen.query, "t=42");
    EXPECT_EQ(seen.header("range"), "bytes=10-");
  }
  server.reset();  // its connection's thread may still hold the file open
  std::filesystem::remove(file);
}

TEST_F(HttpTest, PostSendsItsBody) {
  server->serveBlob("/submit", "ok");
  sys::HttpRequest req{.method = "POST",
                       .url = server->url("/submit"),
                       .headers = {{"Content-Type", "application/json"}},
                       .body = R"({"a":1})"};
  auto response = fetch(req);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, "ok");
  const auto seen = server->requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, R"({"a":1})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");

  // Without a type of the caller's, none is made up.
  ASSERT_TRUE(fetch({.method = "POST", .url = server->url("/submit"), .body = "raw"}));
  EXPECT_EQ(server->requests().back().header("Content-Type"), "");
}

// The body contains zero bytes, so the string is built with an explicit length of 20; without it
// the text would end at the first zero and the test would compare much less than it means to.
TEST_F(HttpTest, EncodedBodiesArriveAsSent) {
  // Downloads are hashed as published, so nothing may be decoded on the way.
  const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  server->route("/packed", {.body = gzipped, .headers = {{"Content-Encoding", "gzip"}}});
  auto response = fetch(get("/packed"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, gzipped);
  // The client offers no encodings, because an offer would invite a server to send something other
  // than the published bytes.
  EXPECT_EQ(server->requests().back().header("Accept-Encoding"), "");
}

// An error stands for a transfer that failed. An answer with any of these statuses is a normal
// result, so callers must look at the status themselves before they use the body.
TEST_F(HttpTest, StatusesAreNotErrors) {
  server->route("/gone", {.body = "nope", .status = 404});
  server->route("/broken", {.body = "oops", .status = 500});
  server->route("/same", {.status = 304});
  // Three bytes have the indexes 0 to 2, so a range from 3 starts just past the end and is
  // answered with 416. A download resumed when it is already complete asks for exactly this.
  server->serveBlob("/short", "abc");
  struct Case {
    const char* path;
    const char* range;
    int status;
  };
  for (const Case& c : {Case{"/gone", "", 404}, Case{"/broken", "", 500}, Case{"/same", "", 304},
                        Case{"/unknown", "", 404}, Case{"/short", "bytes=3-", 416}}) {
    SCOPED_TRACE(c.path);
    auto req = get(c.path);
    // An empty range text means that the request goes out without a Range header.
    if (*c.range) req.headers = {{"Range", c.range}};
    auto response = fetch(req);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->head.status, c.status);
  }
}

// A server may answer a range request with the full content. The caller asked for byte 2 onwards
// and gets all five bytes, and the status 200 in place of 206 is what tells it to start from the
// beginning instead of appending.
TEST_F(HttpTest, RangeIgnoredGivesTheWholeContent) {
  server->route("/all", {.body = "whole", .ignoreRange = true});
  auto req = get("/all");
  req.headers = {{"Range", "bytes=2-"}};
  auto response = fetch(req);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->body, "whole");
}

TEST_F(HttpTest, RedirectsAreFollowed) {
  server->serveBlob("/new", "moved here");
  // The location is relative, so the client has to resolve it against the URL of the request that
  // was redirected.
  server->route("/old", {.status = 302, .headers = {{"Location", "/new"}}});
  auto response = fetch(get("/old"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->body, "moved here");
}

// Not followed on request: the redirect is the answer, and its target sees nothing.
TEST_F(HttpTest, RedirectsCanBeTheAnswer) {
  server->serveBlob("/new", "moved here");
  server->route("/old", {.status = 302, .headers = {{"Location", "/new"}}});
  auto req = get("/old");
  req.followRedirects = false;
  auto response = fetch(req);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->head.status, 302);
  EXPECT_EQ(response->head.header("Location"), "/new");
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/old");
}

// A redirect from the network to a local file ends in an error. The 302 is not handed over as the
// answer either, since the caller asked for redirects to be followed.
TEST_F(HttpTest, RedirectToAnotherSchemeNamesTheRefusedScheme) {
  server->route("/to-file", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
  auto response = fetch(get("/to-file"));
  ASSERT_FALSE(response) << response->head.status;
  EXPECT_NE(response.error().message().find(R"(unsupported protocol scheme "file")"), std::string::npos)
      << response.error().message();
}

// The cap limits how much of the body is kept. The result is the first bytes up to the cap, with
// status 200 and no error, so success alone does not tell a caller that the body is complete. A
// cap of 0 gives the head and an empty body.
TEST_F(HttpTest, BodyCapCutsWithoutError) {
  server->serveBlob("/big", std::string(300 * 1024, 'x'));
  for (std::size_t cap : {std::size_t{0}, std::size_t{10}, std::size_t{200 * 1024}}) {
    SCOPED_TRACE(cap);
    auto response = fetch(get("/big"), cap);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(response->body, std::string(cap, 'x'));
  }
}

// An error from either callback ends the transfer, and the caller can find that same error in the
// result. This lets it tell a fault of its own, such as a full disk, from a fault of the
// connection.
TEST_F(HttpTest, CallbackErrorsComeBackAsTheyAre) {
  server->serveBlob("/data", "payload");
  const base::Error mine = base::errors::New("disk full");
  const auto ctx = base::Context::background();
  const auto noBody = [](std::string_view) { return base::Error(); };
  const auto refuseBody = [&](std::string_view) { return mine; };
  const auto acceptHead = [](const sys::HttpResponseHead&) { return base::Error(); };
  const auto refuseHead = [&](const sys::HttpResponseHead&) { return mine; };

  EXPECT_TRUE(base::errors::is(sys::httpFetch(ctx, get("/data"), refuseHead, noBody), mine));
  EXPECT_TRUE(base::errors::is(sys::httpFetch(ctx, get("/data"), acceptHead, refuseBody), mine));
  // stopTransfer ends the fetch early but counts as success. The body callback is the refusing one
  // on purpose: were it still called after the head, its error would come back and the check would
  // fail.
  const auto stopAtHead = [](const sys::HttpResponseHead&) { return sys::stopTransfer(); };
  EXPECT_FALSE(sys::httpFetch(ctx, get("/data"), stopAtHead, refuseBody));
}

TEST_F(HttpTest, LargeBodyStreamsIntact) {
  // The extra 123 bytes keep the size off any round buffer length, so the last chunk is likely to
  // be a partial one. The fixed seed makes the content the same in every run.
  std::string content(6 * 1024 * 1024 + 123, '\0');
  std::mt19937 random(7);
  for (char& c : content) c = static_cast<char>(random());
  server->serveBlob("/large", content);
  sys::Sha256 expected;
  expected.update(content);

  sys::Sha256 received;
  std::size_t total = 0;
  int chunks = 0;
  const base::Error err = sys::httpFetch(
      base::Context::background(), get("/large"), [](const sys::HttpResponseHead&) { return base::Error(); },
      [&](std::string_view chunk) {
        received.update(chunk);
        total += chunk.size();
        ++chunks;
        return base::Error();
      });
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(total, content.size());
  // More than one chunk shows that the body is handed over in pieces. The equal digests then show
  // that the pieces came in order and without loss.
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(received.finish(), expected.finish());
}

// The head arrives with status 200 before the body breaks off, so by then a caller may have stored
// some of it. The error at the end is what tells it that the content is incomplete.
TEST_F(HttpTest, CutBodyIsAnError) {
  server->route("/cut", {.body = std::string(100 * 1024, 'c'), .cutAfter = 1000});
  bool headSeen = false;
  const base::Error err = sys::httpFetch(
      base::Context::background(), get("/cut"),
      [&](const sys::HttpResponseHead& head) {
        headSeen = head.status == 200;
        return base::Error();
      },
      [](std::string_view) { return base::Error(); });
  EXPECT_TRUE(headSeen);
  ASSERT_TRUE(err);
  EXPECT_EQ(sys::withoutUrl(err).message(), "unexpected EOF");
  EXPECT_TRUE(base::errors::is(err, base::ErrorKind::UnexpectedEof));
}

// While the body keeps arriving, as on a fast link where the next chunk is always waiting, the
// context's end and the total limit still end the transfer.
TEST_F(HttpTest, FlowingBodyStillEndsOnCancelAndOnTheLimit) {
  // Large enough not to arrive in full within the limit: at 20 ms a chunk, 300 ms leave room for
  // about 15 chunks, which would have to exceed 2 MiB each to carry 32 MiB.
  const std::size_t size = 32 << 20;
  server->serveBlob("/flow", std::string(size, 'f'));
  struct Case {
    const char* name;
    bool cancelAtFirstChunk;
    std::chrono::milliseconds totalTimeout;
    base::ErrorKind expected;
  };
  const Case cases[] = {
      {"canceled", true, 0ms, base::ErrorKind::Canceled},
      {"total limit", false, 300ms, base::ErrorKind::Timeout},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    auto req = get("/flow");
    // Zero sets no total limit, so in the first case the cancelled context is what must end the
    // transfer.
    req.totalTimeout = test.totalTimeout;
    std::size_t received = 0;
    const base::Error err = sys::httpFetch(
        ctx, req, [](const sys::HttpResponseHead&) { return base::Error(); },
        [&](std::string_view chunk) {
          received += chunk.size();
          if (test.cancelAtFirstChunk) cancel();
          std::this_thread::sleep_for(20ms);  // slower than the link, so the next chunk is always there
          return base::Error();
        });
    ASSERT_TRUE(err);
    EXPECT_TRUE(base::errors::is(err, test.expected)) << err.message();
    EXPECT_LT(received, size);
    cancel();
  }
}

// How a fetch from a raw responder ended: the kind of its error and the inner text, with ADDR for
// the responder's address, or kind None and "status N" when it was taken for an answer.
struct Outcome {
  // None is also the kind of a chain in which no link states one, so the text is needed to tell
  // such an error from an answer.
  base::ErrorKind kind;
  std::string text;

  // Needed by the search for an outcome among the accepted ones.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this function by its name and the namespace of its argument. Without it, a
// failed comparison would print the bytes of the struct.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "kind " << static_cast<int>(outcome.kind) << ", " << outcome.text;
}

// Starts a responder for the reply, fetches from it and reduces the result to a value that can be
// compared. If the responder does not start, the reason becomes the text of the outcome, which
// matches none of the wanted ones, so the test fails and says why.
Outcome fetchFrom(const support::RawReply& reply) {
  auto responder = support::RawHttpResponder::start(reply);
  if (!responder) return {base::ErrorKind::None, "no responder: " + responder.error().message()};
  const auto response = sys::httpGet(base::Context::background(), {.url = (*responder)->url("/x")}, 1 << 20);
  if (response) return {base::ErrorKind::None, base::Sprintf("status %d", response->head.status)};
  const base::Error& err = response.error();
  EXPECT_NE(base::errors::as<sys::UrlError>(err), nullptr) << err.message();
  Outcome outcome{base::ErrorKind::None, sys::withoutUrl(err).message()};
  // Goes from the outermost error down its causes and stops at the first link that states a kind.
  // An empty error ends the chain, and the kind then stays None.
  for (const base::Error* link = &err; *link && outcome.kind == base::ErrorKind::None; link = &link->cause()) {
    outcome.kind = link->kind();
  }
  // The address is not known when the expected texts are written, so a fixed word takes its place:
  // "read tcp", the address and "connection reset by peer" can then be compared as one constant
  // text.
  if (const auto at = outcome.text.find((*responder)->address()); at != std::string::npos) {
    outcome.text.replace(at, (*responder)->address().size(), "ADDR");
  }
  return outcome;
}

// Promises 1000 bytes. The cases that use it send only "abc", so their connection ends 997 bytes
// early.
const std::string kCutHead = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";

// Servers that break HTTP's rules or the connection. Each fault is a transport error (a UrlError
// in the chain) of a kind that callers can tell, in the same words on both platforms.
TEST(HttpFaultTest, BrokenAnswersAreNamedAlike) {
  // Together the 300 lines come to about 300 KB, well over the head's limit of 64 KiB, while each
  // one is only a little over 1000 bytes. That is below the length at which Wine cuts a line, so
  // this case has the same outcome on both platforms.
  std::string manyLines = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 300; ++i) manyLines += base::Sprintf("X-Line-%d: %s\r\n", i, std::string(1000, 'b'));
  manyLines += "Content-Length: 2\r\n\r\nok";
  // An answer that breaks the format is BadResponse, with the reason in brackets. A body that
  // stops short is UnexpectedEof, because what did arrive was well formed.
  const struct {
    const char* name;
    support::RawReply reply;
    Outcome want;
  } cases[] = {
      {"garbage for a status line",
       {.bytes = "garbage\r\n\r\n"},
       {base::ErrorKind::BadResponse, "net/http: malformed HTTP response (invalid status line)"}},
      {"a letter in the status",
       {.bytes = "HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\nok"},
       {base::ErrorKind::BadResponse, "net/http: malformed HTTP response (invalid status line)"}},
      {"a head over the limit",
       {.bytes = manyLines},
       {base::ErrorKind::BadResponse, "net/http: malformed HTTP response (head over 64 KiB)"}},
      {"letters in Content-Length",
       {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2abc\r\n\r\nok"},
       {base::ErrorKind::BadResponse, "net/http: malformed HTTP response (invalid Content-Length)"}},
      {"two Content-Lengths that differ",
       {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok"},
       {base::ErrorKind::BadResponse, "net/http: malformed HTTP response (conflicting Content-Length headers)"}},
      {"closed within the body", {.bytes = kCutHead + "abc"}, {base::ErrorKind::UnexpectedEof, "unexpected EOF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = fetchFrom(c.reply);
    EXPECT_EQ(got.kind, c.want.kind) << got.text;
    EXPECT_EQ(got.text, c.want.text);
  }
}

// Faults that Wine's WinHTTP hides before the client can see them: it cuts a header line at 1459
// bytes and reads on, and takes an answer closed before its first byte for one whose status line
// is not HTTP's. A reset it reports as one or as the connection's end, depending on whether it
// arrives before Wine waits for the socket or while it waits: either is taken from it.
TEST(HttpFaultTest, FaultsThatWineHides) {
  const Outcome reset{base::ErrorKind::ConnectionReset, "read tcp ADDR: connection reset by peer"};
  const Outcome badStatusLine{base::ErrorKind::BadResponse, "net/http: malformed HTTP response (invalid status line)"};
  const struct {
    const char* name;
    support::RawReply reply;
    // The one outcome accepted outside Windows builds; the list after it holds every outcome
    // accepted in a Windows build.
    Outcome native;
    std::vector<Outcome> wine;
  } cases[] = {
      {"one header line over the head's limit",
       {.bytes = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(300 * 1024, 'a') + "\r\nContent-Length: 0\r\n\r\n"},
       {base::ErrorKind::BadResponse, "net/http: malformed HTTP response (head over 64 KiB)"},
       {{base::ErrorKind::None, "status 200"}}},
      {"a reset instead of the head", {.end = support::RawReply::End::Reset}, reset, {reset, badStatusLine}},
      {"a reset within the body",
       {.bytes = kCutHead + "abc", .end = support::RawReply::End::Reset},
       reset,
       {reset, {base::ErrorKind::UnexpectedEof, "unexpected EOF"}}},
      {"closed without an answer", {}, {base::ErrorKind::UnexpectedEof, "EOF"}, {badStatusLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    const std::vector<Outcome>& wanted = c.wine;
#else
    // Made a list of one so that the same search serves both builds.
    const std::vector<Outcome> wanted = {c.native};
#endif
    const Outcome got = fetchFrom(c.reply);
    EXPECT_NE(std::ranges::find(wanted, got), wanted.end()) << ::testing::PrintToString(got);
  }
}

// The idle limit counts silence only: a server that falls silent before its head, after it or
// within the body is given up once the limit has passed, and one that trickles is waited for
// however long the whole takes.
TEST(HttpIdleTest, SilenceEndsATransferAndATrickleDoesNot) {
  using End = support::RawReply::End;
  // The trickling case sends ten bytes with pauses of 100 ms, about a second in all. That is twice
  // this limit, yet each single gap is only a fifth of it, so the transfer must succeed.
  constexpr auto kIdle = 500ms;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  struct Case {
    const char* name;
    support::RawReply reply;
    bool silent;
  };
  const Case cases[] = {
      {"silent before the head", {.end = End::Hold}, true},
      {"silent after the head", {.bytes = head, .end = End::Hold}, true},
      {"silent within the body", {.bytes = head + "abc", .end = End::Hold}, true},
      {"trickling for twice the limit", {.bytes = head, .trickle = "0123456789", .pause = 100ms}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto responder = support::RawHttpResponder::start(c.reply);
    ASSERT_TRUE(responder) << responder.error().message();
    const sys::HttpRequest req{.url = (*responder)->url("/x"), .idleTimeout = kIdle};
    const auto started = Clock::now();
    auto response = sys::httpGet(base::Context::background(), req, 1 << 20);
    const auto took = Clock::now() - started;
    if (!c.silent) {
      // An error is replaced by an empty response, so it shows up as a body that differs, with the
      // error's own text printed beside it.
      EXPECT_EQ(response.value_or(sys::HttpResponse{}).body, "0123456789")
          << (response ? "" : response.error().message());
      continue;
    }
    // Recorded without ASSERT, which would leave the whole test; this way the remaining cases
    // still run.
    if (response) {
      ADD_FAILURE() << "taken for an answer: " << response->body;
      continue;
    }
    EXPECT_TRUE(base::errors::is(response.error(), base::ErrorKind::Timeout)) << response.error().message();
    // The text spells out the limit, so a change of kIdle has to be made here as well.
    EXPECT_EQ(sys::withoutUrl(response.error()).message(),
              "read tcp " + (*responder)->address() + ": i/o timeout (nothing received for 500ms)");
    // Ending before the limit would mean that something other than silence ended the transfer;
    // ending long after it would mean that the limit was not applied.
    EXPECT_GE(took, kIdle);
    EXPECT_LT(took, kPrompt);
  }
}

// Requests one after another through one client travel over one connection; a connection that a
// fault ended is replaced for the next request; several threads share the client at once.
TEST_F(HttpTest, KeptClientReusesItsConnections) {
  // Reuse takes both sides: the server has to leave its connections open, or the client would need
  // a new one for each request and the count below would not stay at 1.
  server->keepConnections();
  server->serveBlob("/a", "alpha");
  server->route("/cut", {.body = std::string(1000, 'c'), .cutAfter = 10});
  sys::HttpClient client;
  // Fetches a path through the shared client and joins the chunks. When the transfer fails, the
  // error is returned and the part already received is dropped.
  const auto body = [&](std::string_view path) -> base::Result<std::string> {
    std::string received;
    const base::Error err = client.fetch(
        base::Context::background(), get(path), [](const sys::HttpResponseHead&) { return base::Error(); },
        [&](std::string_view chunk) {
          received += chunk;
          return base::Error();
        });
    if (err) return base::fail(err);
    return received;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(body("/a").value_or("failed"), "alpha");
  EXPECT_EQ(server->connectionCount(), 1);

  EXPECT_FALSE(body("/cut"));
  EXPECT_EQ(body("/a").value_or("failed"), "alpha");
  // The cut answer travelled on the first connection and ended it, so the request after it had to
  // open the second.
  EXPECT_EQ(server->connectionCount(), 2);

  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) good += body("/a").value_or("") == "alpha" ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, kThreads * 5);
  // Four threads have at most four transfers under way, so they add at most four connections to
  // the two counted so far. How many they really add depends on timing, which is why this is a
  // bound and not an exact count.
  EXPECT_LE(server->connectionCount(), 2 + kThreads);
}

// Transfers that their body callback ends early, at once with others on the same client that read
// to the end: whatever an ended transfer leaves behind, no other loses a byte of its own body or
// gets one of another's.
TEST_F(HttpTest, EndedTransfersLeaveTheOthersWhole) {
  server->keepConnections();
  std::string content(192 * 1024, '\0');
  // Random bytes make a lost, shifted or foreign chunk visible; in a body of one repeated letter,
  // a mix-up between transfers could pass unnoticed.
  std::mt19937 random(11);
  for (char& c : content) c = static_cast<char>(random());
  server->serveBlob("/data", content);
  sys::HttpClient client;
  const base::Error enough = base::errors::New("enough");
  constexpr int kThreads = 6;
  constexpr int kRounds = 30;
  std::atomic<int> whole{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread alternates, and neighbouring threads do the opposite: in round 0 the threads
        // 0, 2 and 4 stop early while 1, 3 and 5 read to the end. Half of the 180 transfers are
        // therefore complete ones, which gives the 90 expected below.
        const bool endEarly = (t + round) % 2 == 0;
        std::string received;
        const base::Error err = client.fetch(
            base::Context::background(), get("/data"), [](const sys::HttpResponseHead&) { return base::Error(); },
            [&](std::string_view chunk) {
              received += chunk;
              return endEarly ? enough : base::Error();
            });
        if (endEarly) {
          // An ended transfer has to return the very error its callback gave. No error at all, or
          // another fault, counts as wrong.
          wrong += base::errors::is(err, enough) ? 0 : 1;
        } else if (err || received != content) {
          ++wrong;
        } else {
          ++whole;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(whole, kThreads * kRounds / 2);
}

// Servers that end a kept connection without saying so: after their answer, or only once the next
// request has come on it, as an idle limit may strike just as the client reuses the connection.
// The client makes a new connection where the kept one is gone, and no request fails.
TEST(HttpClientTest, ConnectionClosedByTheServerIsReplaced) {
  const struct {
    const char* name;
    bool waitForTheNextRequest;
  } cases[] = {{"closed after the answer", false}, {"closed when the next request comes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = support::TcpService::start([&c](sys::TcpConn& conn) {
      if (!support::readRequestHead(conn)) return;
      (void)conn.writeAll("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      // Takes the next request off the connection and leaves it unanswered. The client has already
      // sent it by then, so it must notice the close and send it again on a new connection.
      if (c.waitForTheNextRequest) (void)support::readRequestHead(conn);
      conn.close();
    });
    ASSERT_TRUE(service);
    sys::HttpClient client;
    const sys::HttpRequest req{.url = "http://" + (*service)->address() + "/x"};
    for (int i = 0; i < 3; ++i) {
      std::string received;
      const base::Error err = client.fetch(
          base::Context::background(), req, [](const sys::HttpResponseHead&) { return base::Error(); },
          [&](std::string_view chunk) {
            received += chunk;
            return base::Error();
          });
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(received, "ok");
    }
    // Each connection gives one answer, so three answers take three connections. When the close
    // waits for the next request, the second request goes out on the first connection, gets
    // nothing and is then answered on the second.
    EXPECT_EQ((*service)->acceptedCount(), 3);
  }
}

// Only a kept connection earns a request another go: one made for the request that ends unanswered
// is the server's answer, and the request fails.
TEST(HttpClientTest, RequestUnansweredOnANewConnectionFails) {
  auto service = support::TcpService::start([](sys::TcpConn& conn) {
    (void)support::readRequestHead(conn);
    conn.close();
  });
  ASSERT_TRUE(service);
  sys::HttpClient client;
  const base::Error err = client.fetch(
      base::Context::background(), {.url = "http://" + (*service)->address() + "/x"},
      [](const sys::HttpResponseHead&) { return base::Error(); }, [](std::string_view) { return base::Error(); });
  EXPECT_TRUE(err);
  // A second accepted connection would mean that the client had sent the request again.
  EXPECT_EQ((*service)->acceptedCount(), 1);
}

// The server takes the request and then sends nothing, before or after the head.
class HttpStallTest : public HttpTest, public ::testing::WithParamInterface<support::HttpRoute::Stall> {};

TEST_P(HttpStallTest, CancelEndsTheTransferPromptly) {
  server->route("/stall", {.body = "never", .stall = GetParam()});
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  // The wait lets the transfer reach its stall first, so that the cancel has to wake a thread
  // blocked inside httpGet. A context ended beforehand is tested separately.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  const auto started = Clock::now();
  auto response = sys::httpGet(ctx, get("/stall"), 1 << 20);
  const auto took = Clock::now() - started;
  // Joined before the first ASSERT, because a failed one returns at once, and destroying a
  // std::thread that is still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_LT(took, kPrompt);
  EXPECT_TRUE(base::errors::is(response.error(), base::errors::Canceled())) << response.error().message();
  EXPECT_EQ(response.error().message(), "Get \"" + server->url("/stall") + "\": context canceled");
}

// A deadline on the context gives the kind DeadlineExceeded, while the request's own total limit,
// tested next, gives Timeout. A caller can so tell which of the two ran out.
TEST_P(HttpStallTest, DeadlineEndsTheTransferPromptly) {
  server->route("/stall", {.body = "never", .stall = GetParam()});
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), 300ms);
  const auto started = Clock::now();
  auto response = sys::httpGet(ctx, get("/stall"), 1 << 20);
  ASSERT_FALSE(response);
  EXPECT_LT(Clock::now() - started, kPrompt);
  EXPECT_TRUE(base::errors::is(response.error(), base::ErrorKind::DeadlineExceeded)) << response.error().message();
  cancel();
}

TEST_P(HttpStallTest, TotalLimitGivesTimeout) {
  server->route("/stall", {.body = "never", .stall = GetParam()});
  auto req = get("/stall");
  req.totalTimeout = 300ms;
  const auto started = Clock::now();
  auto response = fetch(req);
  ASSERT_FALSE(response);
  EXPECT_LT(Clock::now() - started, kPrompt);
  EXPECT_TRUE(base::errors::is(response.error(), base::ErrorKind::Timeout)) << response.error().message();
  // The text speaks of a context deadline although the limit belongs to the request, so code that
  // must tell the two apart should go by the kind.
  EXPECT_TRUE(sys::withoutUrl(response.error()).message().starts_with("context deadline exceeded"));
}

INSTANTIATE_TEST_SUITE_P(Stalls, HttpStallTest,
                         ::testing::Values(support::HttpRoute::Stall::BeforeHead, support::HttpRoute::Stall::AfterHead),
                         [](const auto& param) {
                           // The name becomes the end of the test's full name. A further stall
                           // value needs a name of its own here, since it would otherwise also be
                           // called "AfterHead" and GoogleTest refuses duplicate names.
                           return param.param == support::HttpRoute::Stall::BeforeHead ? "BeforeHead" : "AfterHead";
                         });

// The context is looked at before anything goes out, so a request cancelled in advance has no
// effect on the server, as its empty record shows.
TEST_F(HttpTest, EndedContextSendsNothing) {
  server->serveBlob("/x", "x");
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  cancel();
  auto response = sys::httpGet(ctx, get("/x"), 10);
  ASSERT_FALSE(response);
  EXPECT_TRUE(base::errors::is(response.error(), base::errors::Canceled()));
  EXPECT_TRUE(server->requests().empty());
}

TEST(HttpErrorTest, RefusedConnectionKeepsTheUrlOutOfTheInnerError) {
  const auto port = support::refusedPort();
  ASSERT_TRUE(port) << port.error().message();
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/file";
  auto response = sys::httpGet(base::Context::background(), {.url = url}, 10);
  ASSERT_FALSE(response);
  const base::Error& err = response.error();
  EXPECT_TRUE(base::errors::is(err, base::ErrorKind::ConnectionRefused)) << err.message();
  EXPECT_TRUE(err.message().starts_with("Get \"" + url + "\": dial tcp ")) << err.message();
  // The operation and the URL are also fields of the record, so a caller can name the request in
  // its own words and print only the inner error.
  const auto* record = base::errors::as<sys::UrlError>(err);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->op, "Get");
  EXPECT_EQ(record->url, url);

  const std::string inner = sys::withoutUrl(err).message();
  EXPECT_NE(inner.find("refused"), std::string::npos) << inner;
  EXPECT_EQ(inner.find("http://"), std::string::npos) << inner;
  // Taking the URL off changes the text but not the kind, so callers can still decide by kind
  // afterwards.
  EXPECT_TRUE(base::errors::is(sys::withoutUrl(err), base::ErrorKind::ConnectionRefused));
}

// An error without a UrlError comes back as the same error, and no error stays no error, so
// withoutUrl can be applied to any result without a check first.
TEST(HttpErrorTest, WithoutUrlLeavesOtherErrorsAlone) {
  const base::Error plain = base::errors::New("plain");
  EXPECT_TRUE(sys::withoutUrl(plain).sameAs(plain));
  EXPECT_FALSE(sys::withoutUrl(base::Error()));
}

// The scheme is refused by the client itself, so the test needs no server. In the text the method
// keeps only its first letter as a capital: POST becomes "Post".
TEST(HttpErrorTest, OperationIsNamedAfterTheMethod) {
  auto response = sys::httpGet(base::Context::background(), {.method = "POST", .url = "ftp://127.0.0.1/x"}, 10);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "Post \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"");
}

}  // namespace
