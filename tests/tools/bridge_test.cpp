// The stand-in host app bridge as the launcher's tests and the demo use it: a real child process
// driven by the launcher's own bridge client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "network/bridge.h"
#include "support/bridge_stand_in.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr char kToken[] = "token-de-teste";

// Each test starts its own child process with the options it needs, then talks to it through
// client_ over loopback HTTP. The child writes the requests it took into a file, which recorded()
// gives back for comparison.
class StandInBridge : public ::testing::Test {
 protected:
  // Starts the stand-in with these options.
  void start(std::vector<std::string> args) {
    auto started = support::BridgeStandIn::start(TAVURO_BRIDGE_EXE, std::move(args), kToken, dir_.file("pedidos.txt"));
    ASSERT_TRUE(started) << started.error().message();
    bridge_ = std::move(*started);
    client_.BaseURL = bridge_->url();
    client_.Token = kToken;
  }

  std::vector<std::string> recorded() const { return bridge_->recorded(); }

  const base::Context ctx_ = base::Context::background();
  support::TempDir dir_;
  // Declared after dir_, so it is destroyed before it: the child is gone by the time the folder
  // holding its record goes.
  std::unique_ptr<support::BridgeStandIn> bridge_;  // killed when the test ends
  launcher::BridgeClient client_;
};

TEST_F(StandInBridge, KeepsTheSettingsAndRecordsWhatTheLauncherAsks) {
  // A failed ASSERT inside start() leaves only start(). This wrapper ends the test too, before
  // bridge_ is used while null.
  ASSERT_NO_FATAL_FAILURE(start({"-version-code", "42", "-version-name", "4.2"}));
  ASSERT_THAT(client_.BaseURL, StartsWith("http://127.0.0.1:"));

  const auto state = client_.State(ctx_);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->VersionCode, 42);
  EXPECT_EQ(state->VersionName, "4.2");
  EXPECT_EQ(state->ActiveProfile, "equilibrado");
  ASSERT_EQ(state->Profiles.size(), 3u);
  // A copy, kept to compare with after the profile has been changed and reset.
  const launcher::BridgeAdvanced startSettings = state->Advanced;

  EXPECT_EQ(client_.ApplyProfile(ctx_, "desempenho").value_or("?"), "desempenho");
  const auto applied = client_.State(ctx_);
  ASSERT_TRUE(applied);
  EXPECT_NE(applied->Advanced, startSettings);  // a profile brings its own settings

  // The fields are given by position; the recorded JSON further down shows which is which, from
  // screenSize "800x600" to hudMode 2.
  const launcher::BridgeAdvanced mine{"800x600", "vortek,virgl", "wined3d", "CONSERVATIVE", false, 2};
  // Settings made by hand no longer belong to a named profile, so the answer is "personalizado"
  // until the reset brings back the opening one.
  EXPECT_EQ(client_.ApplyAdvanced(ctx_, mine).value_or("?"), "personalizado");
  EXPECT_EQ(client_.State(ctx_).value_or(launcher::BridgeState{}).Advanced, mine);

  EXPECT_EQ(client_.ResetProfile(ctx_).value_or("?"), "equilibrado");
  EXPECT_EQ(client_.State(ctx_).value_or(launcher::BridgeState{}).Advanced, startSettings);

  EXPECT_FALSE(client_.Restart(ctx_));
  EXPECT_FALSE(client_.OpenURL(ctx_, "https://tavuro.example/ranking"));
  EXPECT_EQ(client_.ApplyProfile(ctx_, "nenhum").error().message(), "app Android respondeu HTTP 400");

  // Changes the token on a copy, so client_ keeps the valid one.
  launcher::BridgeClient stranger = client_;
  stranger.Token = "outro";
  EXPECT_EQ(stranger.Restart(ctx_).message(), "app Android respondeu HTTP 401");

  // ElementsAre fixes both order and number. The State queries, the unknown profile (400) and the
  // request with the wrong token (401) therefore must not appear in the record.
  EXPECT_THAT(recorded(), ElementsAre("profile desempenho",
                                      R"(advanced {"screenSize":"800x600","graphicsDriver":"vortek,virgl",)"
                                      R"("dxwrapper":"wined3d","box64Preset":"CONSERVATIVE","wineEsync":false,)"
                                      R"("hudMode":2})",
                                      "reset", "restart", "open-url https://tavuro.example/ranking"));
}

TEST_F(StandInBridge, StallsFailsAndRefusesWhenToldTo) {
  // -stall and -fail take paths, several of them separated by commas; -refuse-open stands alone.
  ASSERT_NO_FATAL_FAILURE(start({"-stall", "/restart", "-fail", "/state,/reset", "-refuse-open"}));

  EXPECT_EQ(client_.State(ctx_).error().message(), "app Android respondeu HTTP 500");
  EXPECT_EQ(client_.ResetProfile(ctx_).error().message(), "app Android respondeu HTTP 500");
  EXPECT_EQ(client_.OpenURL(ctx_, "https://tavuro.example/").message(), "app Android não conseguiu abrir a URL");
  EXPECT_EQ(client_.ApplyProfile(ctx_, "desempenho").value_or("?"), "desempenho");  // the rest still works

  // The stalled request gets no answer, so the 300 ms deadline is what ends it.
  auto [ctx, cancel] = base::withTimeout(ctx_, 300ms);
  EXPECT_THAT(client_.Restart(ctx).message(), StartsWith("erro ao falar com o app Android: "));
  // The refused URL is recorded although the client got an error, while the failed reset and the
  // stalled restart are not.
  EXPECT_THAT(recorded(), ElementsAre("open-url https://tavuro.example/", "profile desempenho"));
}

}  // namespace
