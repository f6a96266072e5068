// The stand-in host app bridge as the launcher's tests and the demo use it: a real child process
// driven by the launcher's own bridge client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/strings.h"
#include "launcher/bridge.h"
#include "support/temp_dir.h"
#include "sys/process.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr char kToken[] = "token-de-teste";

class StandInBridge : public ::testing::Test {
 protected:
  // Starts the stand-in with these options and reads the address it prints first.
  void start(std::vector<std::string> args) {
    args.insert(args.end(), {"-token", kToken, "-record", record_});
    sys::ProcessOptions options;
    options.exe = TAVURO_BRIDGE_EXE;
    options.args = std::move(args);
    options.pipeStdout = true;
    auto started = sys::Process::start(options);
    ASSERT_TRUE(started) << started.error().message();
    process_ = std::move(*started);
    std::string output;
    std::array<char, 256> buffer;
    while (output.find('\n') == std::string::npos) {
      auto got = process_->readStdout(buffer);
      ASSERT_TRUE(got && *got > 0) << "the stand-in ended before printing its address: " << output;
      output.append(buffer.data(), *got);
    }
    client_.BaseURL = std::string(base::trimSpace(output.substr(0, output.find('\n'))));
    client_.Token = kToken;
  }

  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    const std::string text = base::readFile(record_).value_or("");
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  const base::Context ctx_ = base::Context::background();
  support::TempDir dir_;
  const std::string record_ = dir_.file("pedidos.txt");
  std::unique_ptr<sys::Process> process_;  // killed when the test ends
  launcher::BridgeClient client_;
};

TEST_F(StandInBridge, KeepsTheSettingsAndRecordsWhatTheLauncherAsks) {
  ASSERT_NO_FATAL_FAILURE(start({"-version-code", "42", "-version-name", "4.2"}));
  ASSERT_THAT(client_.BaseURL, StartsWith("http://127.0.0.1:"));

  const auto state = client_.State(ctx_);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->VersionCode, 42);
  EXPECT_EQ(state->VersionName, "4.2");
  EXPECT_EQ(state->ActiveProfile, "equilibrado");
  ASSERT_EQ(state->Profiles.size(), 3u);
  const launcher::BridgeAdvanced startSettings = state->Advanced;

  EXPECT_EQ(client_.ApplyProfile(ctx_, "desempenho").value_or("?"), "desempenho");
  const auto applied = client_.State(ctx_);
  ASSERT_TRUE(applied);
  EXPECT_NE(applied->Advanced, startSettings);  // a profile brings its own settings

  const launcher::BridgeAdvanced mine{"800x600", "vortek,virgl", "wined3d", "CONSERVATIVE", false, 2};
  EXPECT_EQ(client_.ApplyAdvanced(ctx_, mine).value_or("?"), "personalizado");
  EXPECT_EQ(client_.State(ctx_).value_or(launcher::BridgeState{}).Advanced, mine);

  EXPECT_EQ(client_.ResetProfile(ctx_).value_or("?"), "equilibrado");
  EXPECT_EQ(client_.State(ctx_).value_or(launcher::BridgeState{}).Advanced, startSettings);

  EXPECT_FALSE(client_.Restart(ctx_));
  EXPECT_FALSE(client_.OpenURL(ctx_, "https://tavuro.example/ranking"));
  EXPECT_EQ(client_.ApplyProfile(ctx_, "nenhum").error().message(), "app Android respondeu HTTP 400");

  launcher::BridgeClient stranger = client_;
  stranger.Token = "outro";
  EXPECT_EQ(stranger.Restart(ctx_).message(), "app Android respondeu HTTP 401");

  EXPECT_THAT(recorded(), ElementsAre("profile desempenho",
                                      R"(advanced {"screenSize":"800x600","graphicsDriver":"vortek,virgl",)"
                                      R"("dxwrapper":"wined3d","box64Preset":"CONSERVATIVE","wineEsync":false,)"
                                      R"("hudMode":2})",
                                      "reset", "restart", "open-url https://tavuro.example/ranking"));
}

TEST_F(StandInBridge, StallsFailsAndRefusesWhenToldTo) {
  ASSERT_NO_FATAL_FAILURE(start({"-stall", "/restart", "-fail", "/state,/reset", "-refuse-open"}));

  EXPECT_EQ(client_.State(ctx_).error().message(), "app Android respondeu HTTP 500");
  EXPECT_EQ(client_.ResetProfile(ctx_).error().message(), "app Android respondeu HTTP 500");
  EXPECT_EQ(client_.OpenURL(ctx_, "https://tavuro.example/").message(), "app Android não conseguiu abrir a URL");
  EXPECT_EQ(client_.ApplyProfile(ctx_, "desempenho").value_or("?"), "desempenho");  // the rest still works

  auto [ctx, cancel] = base::withTimeout(ctx_, 300ms);
  EXPECT_THAT(client_.Restart(ctx).message(), StartsWith("erro ao falar com o app Android: "));
  EXPECT_THAT(recorded(), ElementsAre("open-url https://tavuro.example/", "profile desempenho"));
}

}  // namespace
