/*
 * Calls the launcher's client for the Android host app against a local HTTP server that scripts
 * the answers and records the requests. A test sets a route, makes the call, then checks the
 * decoded value or the error's message, and reads the recorded requests where it matters what was
 * sent or that nothing was. A shared table of operations lets one scripted answer be tried on each
 * of them. The last tests cover which addresses and tokens the client accepts, and how it is built
 * from environment variables.
 */
#include "network/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/tcp_services.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kToken[] = "segredo-123";

const base::Context& background() {
  static const base::Context ctx = base::Context::background();
  return ctx;
}

// GoogleTest builds a new fixture for each test, so the server's list of requests starts empty and
// the checks on its size or emptiness see only the test's own calls.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::HttpServer::start();
    // A fatal failure here makes GoogleTest skip the test body, so server_ is not dereferenced
    // when the server did not start.
    ASSERT_TRUE(started) << started.error().message();
    server_ = std::move(*started);
    client_ = BridgeClient{.BaseURL = server_->url(""), .Token = kToken};
  }

  std::unique_ptr<support::HttpServer> server_;
  BridgeClient client_;
};

// Drops the value of a Result, so that calls with different answer types fit the one signature in
// Operation. Success becomes a default Error, which tests as false.
template <class T>
base::Error errorOf(const base::Result<T>& result) {
  return result ? base::Error() : result.error();
}

// Every operation, so a case can name the one it answers.
struct Operation {
  const char* name;
  const char* path;
  std::function<base::Error(const BridgeClient&)> call;
};

// The names are matched as text against the lists in AnswersTable, where an operation that is not
// listed as failing must succeed. A new or renamed entry here therefore needs the same change in
// those lists.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> all = {
      {"State", "/state", [](const BridgeClient& c) { return errorOf(c.State(background())); }},
      {"ApplyProfile", "/profile", [](const BridgeClient& c) { return errorOf(c.ApplyProfile(background(), "p")); }},
      {"ApplyAdvanced", "/advanced", [](const BridgeClient& c) { return errorOf(c.ApplyAdvanced(background(), {})); }},
      {"ResetProfile", "/reset", [](const BridgeClient& c) { return errorOf(c.ResetProfile(background())); }},
      {"Restart", "/restart", [](const BridgeClient& c) { return c.Restart(background()); }},
      {"OpenURL", "/open-url", [](const BridgeClient& c) { return c.OpenURL(background(), "https://x.org/"); }},
  };
  return all;
}

TEST_F(BridgeTest, AnswersTable) {
  const std::string padded = R"({"ok":true,"activeProfile":"a","pad":")";
  // Gives a valid JSON body of exactly `size` bytes; the 2 is for the closing quote and brace. The
  // opening text has 38 characters, so padTo(100) adds 60 times 'x' and the 2 closing ones. A size
  // below 40 would wrap the unsigned subtraction.
  const auto padTo = [&](std::size_t size) { return padded + std::string(size - padded.size() - 2, 'x') + "\"}"; };
  struct Case {
    const char* name;
    support::HttpRoute route;
    std::vector<std::string> failing;  // operations that fail, with `text` as the start of their message
    std::string text;
  };
  const std::vector<std::string> all = {"State", "ApplyProfile", "ApplyAdvanced", "ResetProfile", "Restart", "OpenURL"};
  // Restart is missing here because it judges the answer by its status alone: with HTTP 200, an
  // empty body or HTML still counts as success.
  const std::vector<std::string> decoding = {"State", "ApplyProfile", "ApplyAdvanced", "ResetProfile", "OpenURL"};
  // The status comes before the body, so a 503 with good JSON fails. The wrong-type row spoils
  // three fields at once because the operations read different ones: OpenURL reads "ok", the
  // profile calls read "activeProfile". A body one byte over the limit loses its last brace when
  // cut and no longer parses, while one of exactly the limit does.
  const std::vector<Case> cases = {
      {"refusal with a JSON body", {.body = R"({"ok":true})", .status = 503}, all, "app Android respondeu HTTP 503"},
      {"not found", {.body = "", .status = 404}, all, "app Android respondeu HTTP 404"},
      {"empty body", {.body = ""}, decoding, "resposta inválida do app Android: "},
      {"not JSON", {.body = "<html>ok</html>"}, decoding, "resposta inválida do app Android: "},
      {"a field of the wrong type",
       {.body = R"({"ok":"sim","versionCode":"7","activeProfile":1})"},
       decoding,
       "resposta inválida do app Android: "},
      {"cut at the limit", {.body = padTo(kBridgeMaxAnswer + 1)}, decoding, "resposta inválida do app Android: "},
      {"just within the limit", {.body = padTo(kBridgeMaxAnswer)}, {}, ""},
      {"unknown and missing keys", {.body = R"({"ok":true,"novidade":[1,2]})"}, {}, ""},
      {"answered ok false",
       {.body = R"({"ok":false,"activeProfile":"a"})"},
       {"OpenURL"},
       "app Android não conseguiu abrir a URL"},
  };
  for (const Case& c : cases) {
    for (const Operation& op : operations()) {
      SCOPED_TRACE(base::Sprintf("%s: %s", c.name, op.name));
      // Replaces the answer the previous case left on this path.
      server_->route(op.path, c.route);
      const base::Error err = op.call(client_);
      // Both outcomes are checked: an operation outside the list must succeed, so a client that
      // became too strict fails the test as well.
      if (std::find(c.failing.begin(), c.failing.end(), op.name) == c.failing.end()) {
        EXPECT_FALSE(err) << err.message();
      } else {
        EXPECT_THAT(err.message(), StartsWith(c.text));
      }
    }
  }
}

// The token goes to the bridge only: a redirect is a failed answer and is not followed.
TEST_F(BridgeTest, RedirectsAreNotFollowed) {
  auto elsewhere = support::HttpServer::start();
  ASSERT_TRUE(elsewhere) << elsewhere.error().message();
  (*elsewhere)->serveBlob("/state", R"({"android":true})");
  // A 307 asks for the same request to be repeated at the new address. The other server would
  // answer it with a valid state, so a client that followed would return success and leave a
  // request recorded there.
  server_->route("/state", {.status = 307, .headers = {{"Location", (*elsewhere)->url("/state")}}});
  EXPECT_EQ(client_.State(background()).error().message(), "app Android respondeu HTTP 307");
  EXPECT_TRUE((*elsewhere)->requests().empty());
}

TEST_F(BridgeTest, DecodesTheStateAndTheActiveProfile) {
  server_->serveBlob("/state", R"({"android":true,"device":"Pixel 7","gpu":"Mali-G710","adreno":false,
    "activeProfile":"equilibrado","versionCode":42,"versionName":"1.4.2","extra":{"a":1},
    "advanced":{"screenSize":"1280x720","graphicsDriver":"turnip","dxwrapper":"dxvk","box64Preset":"performance",
                "wineEsync":true,"hudMode":2},
    "profiles":[{"id":"equilibrado","name":"Equilibrado","description":"O padrão"},{"id":"leve","name":"Leve"}]})");
  const auto state = client_.State(background());
  ASSERT_TRUE(state) << state.error().message();
  // The unknown key "extra" must not disturb the decoding, and the second profile, sent without a
  // description, is expected with an empty one. The values in Advanced and Profiles are given by
  // position, so they depend on the order of the fields.
  const BridgeState want{.Android = true,
                         .Device = "Pixel 7",
                         .GPU = "Mali-G710",
                         .ActiveProfile = "equilibrado",
                         .VersionCode = 42,
                         .VersionName = "1.4.2",
                         .Advanced = {"1280x720", "turnip", "dxvk", "performance", true, 2},
                         .Profiles = {{"equilibrado", "Equilibrado", "O padrão"}, {"leve", "Leve", ""}}};
  EXPECT_EQ(*state, want);

  server_->serveBlob("/reset", R"({"ok":false,"activeProfile":"padrao"})");
  const auto active = client_.ResetProfile(background());
  ASSERT_TRUE(active) << active.error().message();
  EXPECT_EQ(*active, "padrao");  // "ok" is not looked at
}

TEST_F(BridgeTest, SendsTheTokenAndJSONBodies) {
  // One body serves all the operations: OpenURL needs "ok" to be true, and the profile calls take
  // "activeProfile".
  for (const Operation& op : operations()) server_->serveBlob(op.path, R"({"ok":true,"activeProfile":"x"})");
  ASSERT_TRUE(client_.State(background()));
  ASSERT_TRUE(client_.ApplyProfile(background(), "leve"));
  ASSERT_TRUE(client_.ApplyAdvanced(background(), {"800x600", "virgl", "wined3d", "stability", false, 1}));
  ASSERT_TRUE(client_.ResetProfile(background()));
  // The sense turns round here: Restart and OpenURL return an Error, which is true on failure,
  // while the calls above return a Result, which is true on success.
  ASSERT_FALSE(client_.Restart(background()));
  ASSERT_FALSE(client_.OpenURL(background(), " \thttps://tavuro.example/ranking?x=1 \n"));

  struct Want {
    const char* method;
    const char* path;
    const char* body;  // also says whether a content type goes with it
  };
  // Listed in the order of the calls above, since requests are compared by index. Bodies are
  // compared as text, so the order of the JSON keys and the lack of spaces count too. The link
  // arrives without the blanks around it and with its query intact.
  const std::vector<Want> wants = {
      {"GET", "/state", ""},
      {"POST", "/profile", R"({"id":"leve"})"},
      {"POST", "/advanced",
       R"({"screenSize":"800x600","graphicsDriver":"virgl","dxwrapper":"wined3d","box64Preset":"stability",)"
       R"("wineEsync":false,"hudMode":1})"},
      {"POST", "/reset", ""},
      {"POST", "/restart", ""},
      {"POST", "/open-url", R"({"url":"https://tavuro.example/ranking?x=1"})"},
  };
  const auto requests = server_->requests();
  // Must be fatal: the loop below indexes requests up to the size of wants.
  ASSERT_EQ(requests.size(), wants.size());
  for (std::size_t i = 0; i < wants.size(); ++i) {
    SCOPED_TRACE(wants[i].path);
    EXPECT_EQ(requests[i].method, wants[i].method);
    EXPECT_EQ(requests[i].path, wants[i].path);
    EXPECT_EQ(requests[i].body, wants[i].body);
    EXPECT_EQ(requests[i].header("X-Tavuro-Token"), kToken);
    // The first character of an empty body is the terminating zero, so the POSTs to /reset and
    // /restart must carry no content type.
    EXPECT_EQ(requests[i].header("Content-Type"), *wants[i].body ? "application/json" : "");
  }
}

TEST_F(BridgeTest, OpenURLRefusesAnythingButAnHTTPLinkBeforeAnyRequest) {
  // Covers blank text, schemes other than http, an http link with no host and an address with no
  // scheme.
  for (const char* url : {"", "   ", "ftp://tavuro.example/cliente.zip", "javascript:alert(1)", "file:///C:/x.exe",
                          "http://", "tavuro.example/site"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(client_.OpenURL(background(), url).message(), "URL inválida para abrir no Android");
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(BridgeTest, UnreachableOrSilentBridge) {
  const auto refused = support::refusedPort();
  ASSERT_TRUE(refused);
  const BridgeClient gone{.BaseURL = base::Sprintf("http://127.0.0.1:%d", *refused), .Token = kToken};
  const base::Error err = gone.Restart(background());
  EXPECT_THAT(err.message(), StartsWith("erro ao falar com o app Android: "));
  EXPECT_THAT(err.message(), Not(HasSubstr("/restart")));  // the request's URL is not repeated

  // A stall ends at the caller's deadline, and at the client's own limit.
  server_->route("/state", {.stall = support::HttpRoute::Stall::BeforeHead});
  {
    auto [ctx, cancel] = base::withTimeout(background(), 200ms);
    const auto state = client_.State(ctx);
    ASSERT_FALSE(state);
    EXPECT_THAT(state.error().message(), StartsWith("erro ao falar com o app Android: "));
    // The kind of the cause is still found beneath the Portuguese prefix, so a caller can tell a
    // passed deadline from a refused connection.
    EXPECT_TRUE(base::errors::is(state.error(), base::ErrorKind::DeadlineExceeded)) << state.error().message();
  }
  // A copy, so the short limit stays out of client_, which the last part of the test uses again.
  BridgeClient hasty = client_;
  hasty.HTTP = BridgeHTTP{.Timeout = 200ms};
  const auto state = hasty.State(background());
  ASSERT_FALSE(state);
  EXPECT_THAT(state.error().message(), StartsWith("erro ao falar com o app Android: "));

  // A body broken off after the head is a read error, not an unreachable bridge.
  server_->route("/state", {.body = std::string(100, ' '), .cutAfter = 10});
  const auto cut = client_.State(background());
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error().message(), Not(StartsWith("erro ao falar com o app Android")));
  EXPECT_THAT(cut.error().message(), Not(HasSubstr("/state")));
}

TEST_F(BridgeTest, NoUsableBridge) {
  // The token must not travel in the clear beyond the device itself, nor to an address that cannot
  // be checked, nor with a line break that would add header lines of its own; nothing is sent.
  const std::string local = server_->url("");
  const std::pair<std::string, std::string> unusable[] = {
      {"", kToken},
      {"http://192.0.2.10:8080", kToken},
      {"http://bridge.example", kToken},
      {"http://10.0.0.5/%zz", kToken},
      {"http://[::1", kToken},
      {"ftp://127.0.0.1", kToken},
      {local, "segredo\r\nX-Outro: 1"},
      {local, "segredo\n"},
      {local, "\rsegredo"},
  };
  for (const auto& [url, token] : unusable) {
    SCOPED_TRACE(base::Sprintf("%q %q", url, token));
    const BridgeClient client{.BaseURL = url, .Token = token};
    // State decodes an answer and Restart does not; both must stop at the same check.
    EXPECT_EQ(client.State(background()).error().message(), "ponte Android indisponível");
    EXPECT_EQ(client.Restart(background()).message(), "ponte Android indisponível");
  }
  // Only the rows with the local address could have reached this server, so this shows that a bad
  // token is caught before sending.
  EXPECT_TRUE(server_->requests().empty());
  // Loopback in any of its forms is the device itself: the request goes out (the server listens on
  // 127.0.0.1 only, so the other forms are refused by the system, not by the client).
  server_->serveBlob("/restart", "");
  for (const char* host : {"127.0.0.1", "localhost", "127.1.2.3", "[::1]"}) {
    SCOPED_TRACE(host);
    const BridgeClient client{.BaseURL = base::Sprintf("http://%s:%d", host, server_->port()), .Token = kToken};
    // A failed connection passes here; only the client's own refusal does not.
    EXPECT_NE(client.Restart(background()).message(), "ponte Android indisponível");
  }
  EXPECT_FALSE(server_->requests().empty());
}

TEST(BridgeClientFromEnv, NeedsBothVariablesAndCleansTheAddress) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> token;
    std::optional<std::string> baseURL;  // nothing: no client
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8765", "tok", "http://127.0.0.1:8765"},
      {"  http://127.0.0.1:8765//\n", " tok\t", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765/ponte/", "tok", "http://127.0.0.1:8765/ponte"},
      {"http://127.0.0.1:8765", std::nullopt, std::nullopt},
      {std::nullopt, "tok", std::nullopt},
      {"   ", "tok", std::nullopt},
      {"http://127.0.0.1:8765", " \t ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Sprintf("%q %q", c.url.value_or("<none>"), c.token.value_or("<none>")));
    support::ScopedEnv env;
    env.set(kBridgeURLEnv, c.url);
    env.set(kBridgeTokenEnv, c.token);
    const auto client = BridgeClientFromEnv();
    // Fatal, because a client without an expected address would make the code below dereference an
    // empty optional.
    ASSERT_EQ(client.has_value(), c.baseURL.has_value());
    if (!client) continue;
    EXPECT_EQ(client->BaseURL, *c.baseURL);
    EXPECT_EQ(client->Token, "tok");
    ASSERT_TRUE(client->HTTP);
    // A client built from the environment carries its time limit explicitly, whereas the fixture's
    // client leaves HTTP unset.
    EXPECT_EQ(client->HTTP->Timeout, kBridgeTimeout);
  }
}

}  // namespace
}  // namespace launcher
