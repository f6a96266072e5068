// The Android options panel's behaviour against a scripted host-app bridge on real HTTP; the test
// thread plays the window thread.
#include "launcherui/options_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/json.h"
#include "launcherui/task_queue.h"
#include "support/http_server.h"

namespace launcherui {
namespace {

using namespace std::chrono_literals;
using launcher::BridgeAdvanced;
using launcher::BridgeProfile;
using launcher::BridgeState;

constexpr auto kEventually = 60s;

const BridgeAdvanced kBalanced{"1280x720", "turnip,virgl", "dxvk", "INTERMEDIATE", true, 0};
const BridgeAdvanced kFast{"1024x768", "turnip,virgl", "dxvk", "PERFORMANCE", true, 1};

BridgeState stateWith(std::string active, BridgeAdvanced advanced) {
  BridgeState state;
  state.Android = true;
  state.Device = "Galaxy A54";
  state.GPU = "Mali-G68";
  state.ActiveProfile = std::move(active);
  state.Advanced = std::move(advanced);
  state.Profiles = {{"equilibrado", "Equilibrado", "Bom para a maioria"}, {"desempenho", "Desempenho", "Mais quadros"}};
  return state;
}

std::string changeAnswer(const std::string& active) { return R"({"ok":true,"activeProfile":")" + active + R"("})"; }

// A host app's bridge whose every path answers what the test set; a path can be held until the
// test lets it go.
class ScriptedBridge {
 public:
  ScriptedBridge() : server_(support::HttpServer::start().value()) {
    server_->handle([this](const support::HttpRecord& request) { return answer(request.path); });
  }
  ~ScriptedBridge() {
    release();
    server_.reset();
  }

  void set(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(mu_);
    answers_[path] = {.body = std::move(body), .status = status};
  }
  void hold(const std::string& path) {
    std::lock_guard lock(mu_);
    held_.insert(path);
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_.clear();
    }
    cv_.notify_all();
  }

  int count(const std::string& path) const {
    int n = 0;
    for (const auto& request : server_->requests()) n += request.path == path ? 1 : 0;
    return n;
  }
  std::vector<support::HttpRecord> requests() const { return server_->requests(); }

  launcher::BridgeClient client() const { return {.BaseURL = server_->url(""), .Token = "ficha", .HTTP = {}}; }

 private:
  support::HttpRoute answer(const std::string& path) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !held_.contains(path); });
    const auto it = answers_.find(path);
    if (it == answers_.end()) return {.status = 404};
    return {.body = it->second.body, .status = it->second.status};
  }

  struct Answer {
    std::string body;
    int status = 200;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Answer> answers_;  // guarded by mu_
  std::set<std::string> held_;             // guarded by mu_
  std::unique_ptr<support::HttpServer> server_;
};

class OptionsPanel : public ::testing::Test {
 protected:
  OptionsPanel() {
    bridge.set("/state", base::json::encode(stateWith("equilibrado", kBalanced)));
    bridge.set("/profile", changeAnswer("desempenho"));
    bridge.set("/reset", changeAnswer("equilibrado"));
    bridge.set("/advanced", changeAnswer("personalizado"));
    bridge.set("/restart", "");
  }

  OptionsController::Hooks hooks() {
    return {.post = [queue = queue_](std::function<void()> task) { queue->post(std::move(task)); },
            .changed = [this](bool remake) { remakes += remake ? 1 : 0; }};
  }

  // Runs the window thread's tasks until no request of the panel is under way.
  void settle() {
    const auto giveUp = std::chrono::steady_clock::now() + kEventually;
    while (panel.fields().optLoading) {
      auto task = queue_->next(
          std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()));
      ASSERT_TRUE(task) << "a request of the panel never ended";
      task();
    }
  }

  // The panel opened and its first read done.
  void open() {
    panel.openOptionsModal();
    settle();
    ASSERT_EQ(panel.fields().optErr, "");
  }

  const PanelFields& fields() const { return panel.fields(); }

  ScriptedBridge bridge;
  int remakes = 0;
  const std::shared_ptr<TaskQueue> queue_ = std::make_shared<TaskQueue>();
  OptionsController panel{bridge.client(), hooks()};
};

TEST_F(OptionsPanel, OpeningReadsTheStateIntoTheFieldsAndTheDraft) {
  panel.openOptionsModal();
  EXPECT_TRUE(fields().showOptions);
  EXPECT_TRUE(fields().optLoading);
  settle();
  EXPECT_EQ(fields().optState, stateWith("equilibrado", kBalanced));
  EXPECT_EQ(fields().optDraft, kBalanced);
  EXPECT_EQ(fields().optMsg, "");
  EXPECT_EQ(remakes, 1);
  const auto requests = bridge.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Tavuro-Token"), "ficha");
}

// A failed read shows the bridge's words and keeps what was read before; the next opening starts
// in profile mode with empty texts, and its success clears the error.
TEST_F(OptionsPanel, AFailedReadKeepsThePreviousState) {
  ASSERT_NO_FATAL_FAILURE(open());
  panel.clickAdvanced();
  bridge.set("/state", "", 500);
  panel.close();
  panel.openOptionsModal();
  EXPECT_FALSE(fields().optAdvancedMode);
  EXPECT_EQ(fields().optMsg, "");
  settle();
  EXPECT_EQ(fields().optErr, "app Android respondeu HTTP 500");
  EXPECT_EQ(fields().optState, stateWith("equilibrado", kBalanced));
}

TEST_F(OptionsPanel, WithoutABridgeThePanelNeverOpens) {
  OptionsController none(std::nullopt, hooks());
  none.openOptionsModal();
  none.clickRestart();
  EXPECT_FALSE(none.fields().showOptions);
  EXPECT_FALSE(none.fields().optLoading);
  EXPECT_TRUE(bridge.requests().empty());
}

// Each action from a panel that has read the state, against the bridge's answers: what the fields
// hold once its outcome is in.
TEST_F(OptionsPanel, ActionOutcomes) {
  BridgeAdvanced edited = kBalanced;
  edited.HUDMode = 2;
  BridgeState afterProfile = stateWith("desempenho", kFast);
  BridgeState onlyActiveChanged = stateWith("desempenho", kBalanced);
  BridgeState saved = stateWith("personalizado", edited);

  struct Case {
    const char* what;
    std::function<void(OptionsController&)> act;
    std::map<std::string, int> failing;  // path → status
    BridgeState wantState;
    BridgeAdvanced wantDraft;
    std::string wantMsg;
    std::string wantErr;
  };
  const Case cases[] = {
      {"a profile, then a fresh read",
       [](OptionsController& p) {
         p.clickReset();
         p.chooseProfile("desempenho");
       },
       {},
       afterProfile,
       kFast,
       "Perfil aplicado. Toque em Reiniciar para usar.",
       ""},
      {"a profile whose read fails: only the active profile changes",
       [](OptionsController& p) {
         p.clickReset();
         p.chooseProfile("desempenho");
       },
       {{"/state", 500}},
       onlyActiveChanged,
       edited,
       "Perfil aplicado. Toque em Reiniciar para usar.",
       ""},
      {"a profile refused",
       [](OptionsController& p) {
         p.clickReset();
         p.chooseProfile("desempenho");
       },
       {{"/profile", 503}},
       stateWith("equilibrado", kBalanced),
       edited,
       "aplicando perfil…",
       "app Android respondeu HTTP 503"},
      {"reset",
       [](OptionsController& p) {
         p.clickReset();
         p.clickReset();
       },
       {},
       afterProfile,
       kFast,
       "Padrão restaurado. Toque em Reiniciar para aplicar.",
       ""},
      {"reset refused",
       [](OptionsController& p) {
         p.clickReset();
         p.clickReset();
       },
       {{"/reset", 500}},
       stateWith("equilibrado", kBalanced),
       edited,
       "restaurando padrão…",
       "app Android respondeu HTTP 500"},
      {"save",
       [](OptionsController& p) { p.clickAdvanced(); },
       {},
       saved,
       edited,
       "Configuração avançada salva. Toque em Reiniciar para usar.",
       ""},
      {"save refused",
       [](OptionsController& p) { p.clickAdvanced(); },
       {{"/advanced", 500}},
       stateWith("equilibrado", kBalanced),
       edited,
       "salvando configuração…",
       "app Android respondeu HTTP 500"},
      {"restart: the busy text stays",
       [](OptionsController& p) { p.clickRestart(); },
       {},
       stateWith("equilibrado", kBalanced),
       edited,
       "reiniciando…",
       ""},
      {"restart refused",
       [](OptionsController& p) { p.clickRestart(); },
       {{"/restart", 500}},
       stateWith("equilibrado", kBalanced),
       edited,
       "reiniciando…",
       "app Android respondeu HTTP 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedBridge host;
    host.set("/state", base::json::encode(stateWith("equilibrado", kBalanced)));
    OptionsController p(host.client(), hooks());
    p.openOptionsModal();
    while (p.fields().optLoading) queue_->next(std::nullopt)();
    // Every action starts in advanced mode with the HUD changed twice in the draft; the profile
    // and reset actions go back to the profiles first, which leaves the edit in the draft.
    p.clickAdvanced();
    p.clickRow(5);
    p.clickRow(5);

    host.set("/state", base::json::encode(afterProfile));
    host.set("/profile", changeAnswer("desempenho"));
    host.set("/reset", changeAnswer("desempenho"));
    host.set("/advanced", changeAnswer("personalizado"));
    host.set("/restart", "nada a dizer");
    for (const auto& [path, status] : c.failing) host.set(path, "", status);
    c.act(p);
    EXPECT_TRUE(p.fields().optLoading);
    while (p.fields().optLoading) queue_->next(std::nullopt)();

    EXPECT_EQ(p.fields().optState, c.wantState);
    EXPECT_EQ(p.fields().optDraft, c.wantDraft);
    EXPECT_EQ(p.fields().optMsg, c.wantMsg);
    EXPECT_EQ(p.fields().optErr, c.wantErr);
  }
}

// One request at a time: clicks while the opening read or an action runs start nothing.
TEST_F(OptionsPanel, ClicksWhileARequestRunsStartNothing) {
  bridge.hold("/state");
  panel.openOptionsModal();
  panel.chooseProfile("desempenho");
  panel.clickReset();
  panel.clickRestart();
  bridge.release();
  settle();
  EXPECT_EQ(bridge.requests().size(), 1u);

  bridge.hold("/restart");
  panel.clickRestart();
  panel.clickRestart();
  panel.chooseProfile("desempenho");
  EXPECT_EQ(fields().optMsg, "reiniciando…");
  bridge.release();
  settle();
  EXPECT_EQ(bridge.count("/restart"), 1);
  EXPECT_EQ(bridge.count("/profile"), 0);
}

// The saved settings are the draft's at the moment Save was pressed; a row changed while the save
// runs stays in the draft.
TEST_F(OptionsPanel, SaveSendsTheDraftAsItWasWhenPressed) {
  ASSERT_NO_FATAL_FAILURE(open());
  panel.clickAdvanced();
  EXPECT_EQ(fields().optMsg, "Toque em uma linha para alterar o valor e depois em Salvar.");
  panel.clickRow(0);  // 1280x720 → 800x600
  EXPECT_EQ(fields().optMsg, "Alterado. Toque em Salvar e depois em Reiniciar.");
  bridge.hold("/advanced");
  panel.clickAdvanced();
  panel.clickRow(4);  // esync off, after the press
  bridge.release();
  settle();

  const auto requests = bridge.requests();
  ASSERT_EQ(requests.back().path, "/advanced");
  BridgeAdvanced sent;
  ASSERT_FALSE(base::json::decode(requests.back().body, sent));
  BridgeAdvanced pressed = kBalanced;
  pressed.ScreenSize = "800x600";
  EXPECT_EQ(sent, pressed);
  EXPECT_EQ(fields().optState.Advanced, pressed);
  EXPECT_EQ(fields().optState.ActiveProfile, "personalizado");
  EXPECT_FALSE(fields().optDraft.WineEsync);
  EXPECT_TRUE(fields().optAdvancedMode);
}

// Modes: the profiles and the advanced settings; entering advanced mode throws an unsaved draft
// away, the reset button goes back, and closing leaves advanced mode.
TEST_F(OptionsPanel, ModesAndTheDraft) {
  ASSERT_NO_FATAL_FAILURE(open());
  panel.clickAdvanced();
  panel.clickRow(2);
  EXPECT_EQ(fields().optDraft.DXWrapper, "wined3d");
  panel.clickReset();
  EXPECT_FALSE(fields().optAdvancedMode);
  EXPECT_EQ(fields().optMsg, "");
  EXPECT_EQ(bridge.count("/reset"), 0);
  panel.clickAdvanced();
  EXPECT_EQ(fields().optDraft, kBalanced);
  panel.close();
  EXPECT_FALSE(fields().showOptions);
  EXPECT_FALSE(fields().optAdvancedMode);
}

// A request still running when the panel is closed completes and updates the fields.
TEST_F(OptionsPanel, ARequestOutlivesClosingThePanel) {
  ASSERT_NO_FATAL_FAILURE(open());
  bridge.hold("/profile");
  panel.chooseProfile("desempenho");
  panel.close();
  bridge.set("/state", base::json::encode(stateWith("desempenho", kFast)));
  bridge.release();
  settle();
  EXPECT_FALSE(fields().showOptions);
  EXPECT_EQ(fields().optState.ActiveProfile, "desempenho");
  EXPECT_EQ(fields().optDraft, kFast);
}

// The panel may go while its request waits on the host app: the request is cancelled, and its
// outcome, arriving later on the window thread, is dropped.
TEST_F(OptionsPanel, GoingAwayEndsTheRequestUnderWay) {
  bridge.hold("/restart");
  {
    OptionsController leaving(bridge.client(), hooks());
    leaving.openOptionsModal();
    while (leaving.fields().optLoading) queue_->next(std::nullopt)();
    leaving.clickRestart();
    // A bridge that never answers holds the destructor only until the cancellation reaches it.
  }
  bridge.release();
  while (auto task = queue_->next(0ms)) task();
}

}  // namespace
}  // namespace launcherui
