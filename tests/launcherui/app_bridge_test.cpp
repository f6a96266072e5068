/*
 * Drives the bridge over real HTTP against a local server with canned replies, checking the parsed
 * version, the request sent to open a link, and the error texts.
 */
#include "launcherui/app_bridge.h"

#include <gtest/gtest.h>

#include "network/bridge.h"
#include "support/http_server.h"

namespace launcherui {
namespace {

TEST(AppBridge, ReadsTheVersionAndOpensLinksThroughTheHostApp) {
  auto server = support::HttpServer::start();
  ASSERT_TRUE(server) << server.error().message();
  (*server)->serveBlob("/state", R"({"versionCode":17,"versionName":"2.1.0","device":"Pixel"})");
  (*server)->serveBlob("/open-url", R"({"ok":true})");
  const auto bridge = appBridgeOver({.BaseURL = (*server)->url(""), .Token = "tok", .HTTP = {}});
  const auto ctx = base::Context::background();

  const auto version = bridge->Version(ctx);
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_EQ(version->Name, "2.1.0");
  EXPECT_EQ(version->Code, 17);

  // The result is an error value, so false means the link was accepted.
  EXPECT_FALSE(bridge->OpenURL(ctx, "https://tavuro.example/ranking"));
  EXPECT_EQ(bridge->OpenURL(ctx, "ftp://tavuro.example/").message(), "URL inválida para abrir no Android");
  const auto requests = (*server)->requests();
  // One request for the version and one for the https link; the ftp link must be refused before
  // anything is sent, or this would be 3.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/open-url");
  EXPECT_EQ(requests[1].body, R"({"url":"https://tavuro.example/ranking"})");
  EXPECT_EQ(requests[1].header("X-Tavuro-Token"), "tok");

  (*server)->route("/state", {.status = 500});
  // Passes only if the version is fetched anew, not remembered from the first call.
  EXPECT_EQ(bridge->Version(ctx).error().message(), "app Android respondeu HTTP 500");
}

}  // namespace
}  // namespace launcherui
