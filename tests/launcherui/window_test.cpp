// The launcher window under Wine: frames painted from views and read back pixel by pixel, the
// states a player meets saved as pictures, and the real window driven with keys and clicks over a
// real engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "engine_fixture.h"
#include "harness.h"
#include "launcherui/cpu_log.h"
#include "launcherui/paint.h"
#include "launcherui/view.h"
#include "launcherui/window.h"
#include "network/bridge.h"
#include "screenshot.h"
#include "snapshots.h"
#include "support/bridge_stand_in.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "winui/api.h"

namespace launcherui {
namespace {

using namespace std::chrono_literals;
using launcher::State;
using launcher::Step;
using launcher::StepState;
using screenshot::Picture;
using testing::EngineFixture;
using testing::kEventually;
using testing::LogLines;
using winui::Color;

std::string show(Color c) { return base::Sprintf("(%d,%d,%d)", c.R, c.G, c.B); }

struct Probe {
  const char* what;
  int x, y;
  Color want;
};

void expectPixels(const Picture& picture, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    EXPECT_EQ(picture.At(p.x, p.y), p.want)
        << p.what << " at " << p.x << "," << p.y << ": got " << show(picture.At(p.x, p.y));
  }
}

// A snapshot with the owner's news.
launcher::StatusSnapshot snapshotIn(State state, std::vector<StepState> steps) {
  auto snapshot = testing::snapshotIn(state, std::move(steps));
  snapshot.News = {{"2026-12-01", "Torneio de inverno", "Sábado, às 20 h"}, {"", "Servidor novo", ""}};
  return snapshot;
}

constexpr auto OK = StepState::StepOK;
constexpr auto Running = StepState::StepRunning;
constexpr auto Pending = StepState::StepPending;
constexpr auto Failed = StepState::StepFailed;

launcher::StatusSnapshot ready() {
  auto s = snapshotIn(State::StateReady, {OK, OK, OK, OK, OK});
  s.Summary = "Pronto para jogar";
  s.Percent = 100;
  s.CanPlay = s.CanRepair = s.SiteAvailable = true;
  s.Services = {{"Login", "100.64.0.1:10101", 10101, launcher::ServiceState::ServiceUp, "", ""},
                {"Game", "100.64.0.1:10201", 10201, launcher::ServiceState::ServiceUp, "", ""}};
  return s;
}

launcher::StatusSnapshot downloading() {
  auto s = snapshotIn(State::StateChecking, {OK, OK, OK, Running});
  s.Summary = "Conferindo os arquivos do jogo";
  s.Percent = 60;
  s.Progress = launcher::ClientProgress{"baixando", "data/Kelvaran01.pak", 3, 12, 31'457'280, 104'857'600};
  return s;
}

launcher::StatusSnapshot configFailed() {
  auto s = snapshotIn(State::StateFailed, {Failed, Pending, Pending, OK});
  s.Steps[0].Message = "Não consegui ler a configuração do servidor. Verifique a internet.";
  s.Steps[0].Detail = "Get \"https://exemplo.org/tavuro.json\": dial tcp: connection refused";
  s.Summary = "Não deu para continuar";
  s.Percent = 20;
  s.CanRetry = s.CanRepair = true;
  s.RetryIn = std::chrono::seconds(10);
  return s;
}

launcher::StatusSnapshot twoServicesDown() {
  auto s = snapshotIn(State::StateFailed, {OK, OK, Failed, OK});
  s.Steps[2].Message = "Servidor fora do ar: Login, Game";
  s.Summary = "Não deu para continuar";
  s.Percent = 60;
  s.CanRetry = s.CanRepair = s.SiteAvailable = true;
  s.Services = {{"Login", "100.64.0.1:10101", 10101, launcher::ServiceState::ServiceDown, "não responde", ""},
                {"Game", "100.64.0.1:10201", 10201, launcher::ServiceState::ServiceDown, "não responde", ""},
                {"Web", "100.64.0.1:80", 80, launcher::ServiceState::ServiceUp, "", ""}};
  return s;
}

View viewOf(const launcher::StatusSnapshot& snapshot) { return BuildView(snapshot, "", false, 0, "", false); }

// Paints `frames` frames of the view in a real 800 × 600 window and gives the last one.
Picture paint(const View& view, double sweep = 0, const base::LogFunc& log = {}, int frames = 1) {
  MainPainting painting(log, false);
  MainButtons buttons = makeMainButtons(view, [](Action) {});
  buttons.enableFrom(view);
  winui::Options opts;
  opts.Width = 800;
  opts.Height = 600;
  opts.Background = kBackground;
  opts.OnPaint = [&](winui::Canvas& canvas) { painting.paint(canvas, view, buttons, sweep); };
  Picture picture;
  winui_test::RunWindow(std::move(opts), [&](winui_test::Shown s) {
    for (int i = 0; i < frames; ++i) picture = screenshot::Capture(s.hwnd);
    s.window.Close();
  });
  return picture;
}

const Color kSkyTop{255, 201, 140};
const Color kWhite{255, 255, 255};
const Color kTrack{11, 42, 80};

TEST(WindowPainting, ReadyFrame) {
  const Picture picture = paint(viewOf(ready()));
  ASSERT_EQ(picture.W, 800);
  expectPixels(picture, {
                            {"background below the repair note", 5, 595, kBackground},
                            {"the banner's top-left pixel", 10, 34, kSkyTop},
                            {"the banner's hole", 310, 295, {16, 35, 58}},
                            {"the golf ball of the title row", 18, 20, kWhite},
                            {"a dimple of the ball", 27, 18, kBackground},
                            {"the server pill", 783, 17, kWhite},
                            {"the news card", 775, 270, kWhite},
                            {"the card footer's square corner", 439, 285, {238, 243, 251}},
                            {"the first chip's dot, good", 190, 479, {63, 208, 122}},
                            {"the first chip", 180, 479, {15, 51, 96}},
                            {"the step bar, full and good", 390, 526, {63, 208, 122}},
                            {"the total bar, full and orange", 390, 568, {242, 154, 31}},
                            {"Jogar, enabled", 700, 386, {27, 138, 71}},
                            {"Sair, enabled", 700, 515, {184, 77, 6}},
                            {"Reparar, enabled", 150, 446, {242, 247, 253}},
                            {"the APK button, disabled outside Android", 716, 299, {214, 219, 230}},
                        });
}

TEST(WindowPainting, FailedFrameAndBarsByState) {
  const Picture failed = paint(viewOf(twoServicesDown()));
  expectPixels(failed, {
                           {"the total bar at 60 %, in the bad colour", 300, 568, {229, 72, 77}},
                           {"the total bar's empty track", 550, 568, kTrack},
                           {"Tentar de novo, enabled", 700, 386, {27, 138, 71}},
                       });

  View finished = viewOf(snapshotIn(State::StateFinished, {OK, OK, OK, OK, OK}));
  finished.ServerPill.clear();
  const Picture done = paint(finished);
  expectPixels(done, {
                         {"Sair, disabled once finished", 700, 515, {70, 96, 126}},
                         {"Jogar, disabled", 700, 386, {70, 96, 126}},
                         {"no server pill", 783, 17, kBackground},
                     });
}

TEST(WindowPainting, RunningBarSweeps) {
  const View view = viewOf(downloading());
  ASSERT_TRUE(view.StepBar.Sweep || view.TotalBar.Frac > 0);
  // d = 300 puts the highlight over x 375..479 of the step bar.
  const Picture moving = paint(view, 300.5 / 525);
  const Picture still = paint(view, 0);
  if (view.StepBar.Sweep) {
    expectPixels(moving, {{"the highlight", 420, 526, {54, 163, 255}}, {"the track left of it", 300, 526, kTrack}});
    expectPixels(still, {{"no highlight at phase 0", 420, 526, kTrack}});
  }
}

TEST(WindowPainting, TextsThatDoNotFitAreLoggedOnce) {
  View view = viewOf(ready());
  view.Headline = "Um aviso muito comprido que não cabe de jeito nenhum na linha do título da janela";
  LogLines log;
  paint(view, 0, log.func(), 3);
  EXPECT_EQ(log.count("AVISO: texto não coube na tela: \"" + view.Headline + "\""), 1)
      << ::testing::PrintToString(log.all());
}

// The states a player meets, saved for a person to look at.
TEST(WindowPainting, ScreenshotsOfEachState) {
  auto longHeadline = downloading();
  longHeadline.Summary = "Conferindo os arquivos do jogo e baixando as atualizações publicadas pelo servidor";
  const std::pair<const char*, launcher::StatusSnapshot> states[] = {
      {"window-downloading", downloading()},  {"window-config-failed", configFailed()},    {"window-ready", ready()},
      {"window-long-headline", longHeadline}, {"window-services-down", twoServicesDown()},
  };
  for (const auto& [name, snapshot] : states) {
    const Picture picture = paint(viewOf(snapshot), 0.4);
    const base::Error err = screenshot::WritePNG(picture, std::string(SCREENSHOT_DIR) + "/" + name + ".png");
    EXPECT_FALSE(err) << err.message();
  }
}

// The real window over a real engine, driven from another thread the way Windows delivers a
// player's keys and clicks.
class LauncherWindow : public EngineFixture {
 protected:
  // Runs the window on this thread while `drive` acts on it from another; gives Run's answer.
  base::Result<bool> runWith(std::function<void(HWND)> drive, CPULog* cpuLog = nullptr) {
    static std::atomic<int> counter{0};
    const std::string title = base::Sprintf("Tavuro teste %d", ++counter);
    std::thread driver([&] {
      HWND hwnd = nullptr;
      const auto deadline = std::chrono::steady_clock::now() + kEventually;
      while (hwnd == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        if (windowLog.count("janela do launcher na tela") > 0) {
          hwnd = FindWindowW(L"TavuroWinUI", winui::utf16(title).c_str());
        }
      }
      if (hwnd == nullptr) {
        ADD_FAILURE() << "the launcher window never showed";
        return;
      }
      drive(hwnd);
      // A wait that failed leaves the window up; close it, or Run would keep the test forever.
      const auto closeBy = std::chrono::steady_clock::now() + kEventually;
      while (IsWindow(hwnd) && std::chrono::steady_clock::now() < closeBy) std::this_thread::sleep_for(20ms);
      if (IsWindow(hwnd)) {
        ADD_FAILURE() << "the window stayed open after the test's last action";
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
      }
    });
    base::Result<bool> played = launcherui::Run(*engine, title, windowLog.func(), cpuLog);
    driver.join();
    return played;
  }

  bool waitForState(State state) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (engine->Snapshot().State != state) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Clicks at (x, y) until `done`, for a button that ignores clicks while an earlier request runs.
  static bool clickUntil(HWND hwnd, int x, int y, const char* what, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (std::chrono::steady_clock::now() < deadline) {
      click(hwnd, x, y);
      const auto settled = std::chrono::steady_clock::now() + 1s;
      while (!done() && std::chrono::steady_clock::now() < settled) std::this_thread::sleep_for(50ms);
      if (done()) return true;
    }
    ADD_FAILURE() << "never: " << what;
    return false;
  }

  // Waits for `done`; a failure names `what`.
  static bool until(const char* what, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "never: " << what;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // The window's picture, saved as NAME.png in the build folder.
  static void save(HWND hwnd, const std::string& name) {
    const base::Error err =
        screenshot::WritePNG(screenshot::Capture(hwnd), std::string(SCREENSHOT_DIR) + "/" + name + ".png");
    EXPECT_FALSE(err) << err.message();
  }

  // Runs the stand-in Android host app and points the launcher at it, as the app does.
  std::unique_ptr<support::BridgeStandIn> startHostApp() {
    auto host = support::BridgeStandIn::start(TAVURO_BRIDGE_EXE, {}, "ficha-da-ponte", dir.file("pedidos.txt"));
    if (!host) {
      ADD_FAILURE() << host.error().message();
      return nullptr;
    }
    hostEnv.set(launcher::kBridgeURLEnv, (*host)->url());
    hostEnv.set(launcher::kBridgeTokenEnv, "ficha-da-ponte");
    return std::move(*host);
  }

  static void press(HWND hwnd, int key) { PostMessageW(hwnd, WM_KEYDOWN, static_cast<WPARAM>(key), 0); }
  static void click(HWND hwnd, int x, int y) {
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }

  LogLines windowLog;
  support::ScopedEnv hostEnv;
};

TEST_F(LauncherWindow, EnterPlaysOnceReady) {
  makeEngine();
  const auto played = runWith([&](HWND hwnd) {
    ASSERT_TRUE(waitForState(State::StateReady));
    press(hwnd, VK_RETURN);
  });
  ASSERT_TRUE(played) << played.error().message();
  EXPECT_TRUE(*played);
  EXPECT_EQ(game.starts(), 1);
  EXPECT_EQ(windowLog.count("botão Jogar"), 1);
}

TEST_F(LauncherWindow, EscAndTheQuitButtonCloseBeforePlay) {
  struct Case {
    const char* what;
    std::function<void(HWND)> leave;
  };
  const Case cases[] = {
      {"Esc", [](HWND hwnd) { press(hwnd, VK_ESCAPE); }},
      {"a click on Sair", [](HWND hwnd) { click(hwnd, 700, 540); }},
      {"the system's close", [](HWND hwnd) { PostMessageW(hwnd, WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeEngine();
    const auto played = runWith([&](HWND hwnd) {
      EXPECT_TRUE(waitForState(State::StateReady));
      c.leave(hwnd);
    });
    ASSERT_TRUE(played) << played.error().message();
    EXPECT_FALSE(*played);
    EXPECT_EQ(game.starts(), 0);
    engine.reset();
  }
}

// Every button sees the click, and only an enabled one under it reacts: a click on the card's
// APK button (disabled outside Android) does nothing, one on Jogar plays.
TEST_F(LauncherWindow, ClicksReachTheirButtons) {
  makeEngine();
  const auto played = runWith([&](HWND hwnd) {
    ASSERT_TRUE(waitForState(State::StateReady));
    click(hwnd, 700, 300);
    click(hwnd, 700, 440);
  });
  ASSERT_TRUE(played) << played.error().message();
  EXPECT_TRUE(*played);
  EXPECT_EQ(windowLog.count("botão Jogar"), 1);
  EXPECT_EQ(windowLog.count("botão Atualizar APK"), 0);
}

// Inside the Android host app the window reads the app's version through the bridge its
// variables name, sending the token.
TEST_F(LauncherWindow, ReadsTheHostAppsVersionThroughItsBridge) {
  auto bridge = support::HttpServer::start();
  ASSERT_TRUE(bridge);
  (*bridge)->serveBlob("/state", R"({"android":true,"device":"Pixel 7","versionCode":42,"versionName":"1.4.2"})");
  support::ScopedEnv env;
  env.set("TAVURO_BRIDGE_URL", (*bridge)->url(""));
  env.set("TAVURO_BRIDGE_TOKEN", "segredo-da-ponte");
  makeEngine();
  const auto played = runWith([&](HWND hwnd) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (windowLog.count("app Android: v1.4.2 (versionCode 42)") == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    press(hwnd, VK_ESCAPE);
  });
  ASSERT_TRUE(played) << played.error().message();
  EXPECT_EQ(windowLog.count("app Android: v1.4.2 (versionCode 42)"), 1);
  const auto requests = (*bridge)->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].header("X-Tavuro-Token"), "segredo-da-ponte");
}

// Inside the Android host app, against the stand-in host app: the options panel opened with the O
// key shows the app's profiles; a profile applied, an advanced row changed and saved and a restart
// each reach the host app; Esc hides the panel and leaves the window open. Pictures of both modes
// are saved.
TEST_F(LauncherWindow, TheOptionsPanelChangesTheContainerThroughTheHostApp) {
  const auto host = startHostApp();
  ASSERT_NE(host, nullptr);
  const Color active{31, 94, 59};
  const Color panel{15, 51, 96};
  const auto recorded = [&](std::string_view prefix) {
    for (const std::string& line : host->recorded()) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  };

  makeEngine();
  const auto played = runWith([&](HWND hwnd) {
    const auto pixelIs = [hwnd](int x, int y, Color want) { return screenshot::Capture(hwnd).At(x, y) == want; };

    if (!until("the engine ready", [&] { return engine->Snapshot().State == State::StateReady; })) return;
    press(hwnd, 'O');
    if (!until("the profiles, the first one active", [&] { return pixelIs(720, 134, active); })) return;
    // Over the panel, neither Enter nor a click where Jogar lies under it plays.
    press(hwnd, VK_RETURN);
    click(hwnd, 700, 440);
    click(hwnd, 400, 239);  // the second profile
    if (!until("the second profile applied and shown active",
               [&] { return recorded("profile desempenho") && pixelIs(720, 210, active); })) {
      return;
    }
    save(hwnd, "window-options-profiles");

    click(hwnd, 335, 528);  // Avançado
    if (!until("the advanced rows", [&] { return pixelIs(300, 177, panel); })) return;
    click(hwnd, 400, 411);  // the HUD row
    click(hwnd, 335, 528);  // Salvar
    if (!until("the settings saved", [&] { return recorded("advanced "); })) return;
    // The save's answer may still be on its way, and a click while a request runs is ignored.
    if (!clickUntil(hwnd, 519, 528, "the restart asked for", [&] { return recorded("restart"); })) return;
    save(hwnd, "window-options-advanced");

    press(hwnd, VK_ESCAPE);
    if (!until("the panel hidden", [&] { return !pixelIs(300, 177, panel); })) return;
    EXPECT_TRUE(IsWindow(hwnd)) << "Esc over the panel closed the window";
    press(hwnd, VK_ESCAPE);
  });
  ASSERT_TRUE(played) << played.error().message();
  EXPECT_FALSE(*played);
  EXPECT_EQ(game.starts(), 0);
  EXPECT_EQ(windowLog.count("botão Jogar"), 0);
  EXPECT_EQ(windowLog.count("botão Opções"), 1);
  // The second profile shows the HUD as "FPS (Simples)"; one click makes it the full one.
  const std::vector<std::string> asked = host->recorded();
  ASSERT_EQ(asked.size(), 3u) << ::testing::PrintToString(asked);
  EXPECT_EQ(asked[0], "profile desempenho");
  EXPECT_THAT(asked[1], ::testing::AllOf(::testing::StartsWith("advanced {"), ::testing::HasSubstr(R"("hudMode":2)")));
  EXPECT_EQ(asked[2], "restart");
}

// The scale the test run set the DPI for (window_dpi_test.sh runs this test at 120, 144 and 192
// DPI, and at 120 DPI on a 1366 × 768 screen); 1 in the ordinary run at 96 DPI. The tag names the
// pictures.
double expectedScale() {
  const char* scale = std::getenv("TAVURO_TEST_SCALE");
  return scale != nullptr ? std::atof(scale) : 1.0;
}
std::string pictureTag() {
  const char* tag = std::getenv("TAVURO_TEST_TAG");
  return tag != nullptr ? tag : "96dpi";
}

// On a monitor of a higher DPI the window is framed, its client area is the 800 × 600 layout
// times the scale, and input lands where the player sees it: the O key opens the options panel, a
// click on its Fechar button closes it, and a click on Jogar plays. Pictures of the ready window
// and of the panel are saved for each scale.
TEST_F(LauncherWindow, DrawsAtTheMonitorsScaleAndTakesInputThere) {
  const double scale = expectedScale();
  const std::string tag = pictureTag();
  const auto at = [scale](int layout) { return winui::Scaled(layout, scale); };
  const auto host = startHostApp();
  ASSERT_NE(host, nullptr);
  const Color active{31, 94, 59};
  const Color panel{15, 51, 96};

  makeEngine();
  const auto played = runWith([&](HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, at(800));
    EXPECT_EQ(client.bottom, at(600));
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION) << "not framed";
    const auto pixelIs = [&](int x, int y, Color want) { return screenshot::Capture(hwnd).At(at(x), at(y)) == want; };

    if (!until("the engine ready", [&] { return engine->Snapshot().State == State::StateReady; })) return;
    if (!until("Jogar enabled", [&] { return pixelIs(700, 386, {27, 138, 71}); })) return;
    save(hwnd, "window-ready-" + tag);
    press(hwnd, 'O');
    if (!until("the profiles, the first one active", [&] { return pixelIs(720, 134, active); })) return;
    if (!until("the panel between the profiles", [&] { return pixelIs(400, 201, panel); })) return;
    save(hwnd, "window-options-" + tag);
    click(hwnd, at(674), at(528));  // Fechar
    if (!until("the panel closed", [&] { return !pixelIs(400, 201, panel); })) return;
    click(hwnd, at(700), at(440));  // Jogar
  });
  ASSERT_TRUE(played) << played.error().message();
  EXPECT_TRUE(*played);
  EXPECT_EQ(windowLog.count("botão Opções"), 1);
  EXPECT_EQ(windowLog.count("botão Jogar"), 1);
  EXPECT_EQ(game.starts(), 1);
}

// The process's CPU log is the entry's: it counts the window's frames, and goes on once the window
// has closed for the game, while the forwarders carry the game's traffic.
TEST_F(LauncherWindow, TheCPULogGoesOnWhileTheGameRuns) {
  LogLines cpuLines;
  const auto cpuLineCount = [&] {
    int n = 0;
    for (const std::string& line : cpuLines.all()) n += line.starts_with("cpu: ") ? 1 : 0;
    return n;
  };
  const auto eventually = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return done();
  };
  CPULog cpu(cpuLines.func(), 50ms);
  makeEngine();
  const auto played = runWith(
      [&](HWND hwnd) {
        ASSERT_TRUE(waitForState(State::StateReady));
        press(hwnd, VK_RETURN);
      },
      &cpu);
  ASSERT_TRUE(played) << played.error().message();
  ASSERT_TRUE(*played);
  const int afterTheWindow = cpuLineCount();
  EXPECT_TRUE(eventually([&] { return cpuLineCount() >= afterTheWindow + 2; }));
  EXPECT_TRUE(eventually([&] {
    for (const std::string& line : cpuLines.all()) {
      if (line.starts_with("cpu: ") && !line.ends_with(", 0 quadros")) return true;
    }
    return false;
  })) << ::testing::PrintToString(cpuLines.all());
}

// The window may be closed by the system while the game is being started: the game's start still
// counts, so the entry waits for it instead of stopping the engine under it.
TEST_F(LauncherWindow, CloseWhilePlayIsStartingStillReportsPlayed) {
  game.holdStart();
  makeEngine();
  const auto played = runWith([&](HWND hwnd) {
    ASSERT_TRUE(waitForState(State::StateReady));
    press(hwnd, VK_RETURN);
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (game.starts() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(200ms);
    game.letStart();
  });
  ASSERT_TRUE(played) << played.error().message();
  EXPECT_TRUE(*played);
}

}  // namespace
}  // namespace launcherui
