#include "check_config.h"

#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/temp_dir.h"

namespace publish {
namespace {

const std::string kGood = R"({"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
  "lintwax": {"PortRewrites": [{"FromPort": 20203, "ToPort": 20203, "ToAddr": "100.64.0.1"}]}})";
const std::string kBadPort = R"({"server": {"tailscaleIp": "100.64.0.1"}, "tailscale": {"authKey": "tskey-auth-k1"},
  "lintwax": {"PortRewrites": [{"FromPort": 0, "ToPort": 20203, "ToAddr": "100.64.0.1"}]}})";

CommandResult run(std::vector<std::string> args) { return checkConfig(args); }

TEST(CheckConfig, FilesWithAndWithoutCache) {
  support::TempDir dir;
  const std::string good = dir.write("good.json", kGood);
  const std::string bad = dir.write("bad.json", kBadPort);
  const std::string missing = dir.file("missing.json");
  const std::string state = dir.file("state");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string outPrefix;
    std::string errPrefix;
  } cases[] = {
      {"good file", {good}, 0, "configuração ok (servidor 100.64.0.1)\n", ""},
      {"invalid, no cache", {bad}, 1, "", "porta inválida em PortRewrites\n"},
      {"missing, no cache", {missing}, 3, "", "open "},
      {"good file fills the cache", {good, "--state", state}, 0, "configuração ok (servidor 100.64.0.1)\n", ""},
      {"invalid with cache", {"--state", state, bad}, 0,
       "configuração ok (servidor 100.64.0.1)\nusando a cópia em cache: porta inválida em PortRewrites\n", ""},
      {"missing with cache", {missing, "-state=" + state}, 0,
       "configuração ok (servidor 100.64.0.1)\nusando a cópia em cache: open ", ""},
  };
  for (const auto& c : cases) {
    const CommandResult result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_TRUE(result.out.starts_with(c.outPrefix)) << c.name << ": " << result.out;
    EXPECT_TRUE(result.err.starts_with(c.errPrefix)) << c.name << ": " << result.err;
    if (c.outPrefix.empty()) {
      EXPECT_EQ(result.out, "") << c.name;
    }
    if (c.errPrefix.empty()) {
      EXPECT_EQ(result.err, "") << c.name;
    }
  }
}

TEST(CheckConfig, OverHttp) {
  auto server = support::HttpServer::start();
  ASSERT_TRUE(server);
  (*server)->serveBlob("/ok.json", kGood);
  (*server)->route("/gone.json", {.status = 404});
  (*server)->serveBlob("/bad.json", kBadPort);

  EXPECT_EQ(run({(*server)->url("/ok.json")}).status, 0);
  const CommandResult gone = run({(*server)->url("/gone.json")});
  EXPECT_EQ(gone.status, 3);
  EXPECT_EQ(gone.err, "HTTP 404\n");
  const CommandResult bad = run({(*server)->url("/bad.json")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "porta inválida em PortRewrites\n");
}

TEST(CheckConfig, Usage) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{}, 2}, {{"a", "b"}, 2}, {{"--state"}, 2}, {{"--nope", "a"}, 2}, {{"--help"}, 0}, {{"-h"}, 0}};
  for (const auto& c : cases) {
    const CommandResult result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE((c.status == 0 ? result.out : result.err).find("-state"), std::string::npos);
  }
}

}  // namespace
}  // namespace publish
