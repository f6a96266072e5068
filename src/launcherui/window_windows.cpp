#include "launcherui/window.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "base/format.h"
#include "base/signal.h"
#include "launcherui/app_bridge.h"
#include "launcherui/controller.h"
#include "launcherui/cpu_log.h"
#include "launcherui/options_modal.h"
#include "launcherui/paint.h"
#include "launcherui/paint_layout.h"
#include "launcherui/task_queue.h"
#include "winui/window.h"

namespace launcherui {

namespace {

using namespace std::chrono_literals;

constexpr auto kFrameInterval = 200ms;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The window record: what the window shows and the state of its requests. Everything here runs
// on the window thread.
class MainWindow {
 public:
  MainWindow(launcher::Launcher& engine, base::LogFunc log, std::optional<launcher::BridgeClient> bridge)
      : engine_(engine),
        log_(std::move(log)),
        bridge_(std::move(bridge)),
        links_(linksOver(bridge_)),
        painting_(log_, links_.bridge != nullptr),
        buttons_(makeMainButtons(view_, [this](Action action) { controller_->act(action); })) {}

  base::Result<bool> run(const std::string& title, CPULog* cpuLog) {
    auto window = winui::Window::New({
        .Title = title,
        .Width = kWidth,
        .Height = kHeight,
        .Background = kBackground,
        .OnPaint = [this](winui::Canvas& canvas) { paint(canvas); },
        .OnMouse = [this](const winui::MouseEvent& event) { mouse(event); },
        .OnTick =
            [this](std::chrono::steady_clock::time_point) { sweep_ = sweepPhase(std::chrono::system_clock::now()); },
        .OnKey = [this](int code) { key(code); },
        .OnClose = {},  // the window closes whenever it is asked to
        .OnFirstPaint = [this] { log_("janela do launcher na tela"); },
    });
    if (!window) return base::fail(window.error());
    w_ = *window;
    options_.emplace(bridge_, post(), [w = w_] { w->Invalidate(); });
    controller_.emplace(engine_, log_, frontend(), links_);
    if (cpuLog != nullptr) cpuLog->countFrames(w_);
    controller_->Start();
    base::Error err = w_->Run();
    // A Play request still under way decides whether the game was started: its answer lands in
    // the queue now that the window is gone.
    while (controller_->playPending()) {
      if (auto task = queue_->next(std::nullopt)) task();
    }
    queue_->close();
    const bool played = controller_->played();
    controller_.reset();
    options_.reset();
    if (err) return base::fail(std::move(err));
    return played;
  }

 private:
  // Inside the Android host app links open through its bridge, which also tells the app's version.
  static Links linksOver(const std::optional<launcher::BridgeClient>& bridge) {
    Links links;
    if (bridge) links.bridge = appBridgeOver(*bridge);
    return links;
  }

  // Tasks for the window thread go through our own queue as well as the toolkit's, so that the
  // answers that still matter once the window is destroyed are not dropped with it.
  std::function<void(std::function<void()>)> post() {
    return [queue = queue_, w = w_](std::function<void()> task) {
      queue->post(std::move(task));
      w->Do([queue] {
        while (auto next = queue->next(0ms)) next();
      });
    };
  }

  Frontend frontend() {
    return Frontend{
        .post = post(),
        .show = [this](const View& view) { show(view); },
        .close =
            [this] {
              w_->SetAnimation(0ms);
              w_->Close();
            },
        .openOptions = [this] { options_->openOptionsModal(); },
    };
  }

  void show(const View& view) {
    view_ = view;
    buttons_.enableFrom(view_);
    w_->SetAnimation(view_.Animate ? kFrameInterval : 0ms);
    w_->Invalidate();
  }

  void paint(winui::Canvas& canvas) {
    painting_.paint(canvas, view_, buttons_, sweep_);
    if (options_->shown()) options_->paintOptionsModal(canvas, painting_);
  }

  void key(int code) {
    // The panel takes every key while shown; Esc hides it.
    if (options_->shown()) {
      if (code == KeyEsc) options_->hide();
      return;
    }
    controller_->key(code);
  }

  void mouse(const winui::MouseEvent& event) {
    if (options_->shown()) {
      if (options_->mouse(event)) w_->Invalidate();
      return;
    }
    bool changed = false;
    // Every button sees every event, also after one has reacted.
    for (winui::Button* button : buttons_.all()) changed = button->Mouse(event) || changed;
    if (changed) w_->Invalidate();
  }

  launcher::Launcher& engine_;
  const base::LogFunc log_;
  const std::optional<launcher::BridgeClient> bridge_;  // inside the Android host app only
  const Links links_;
  MainPainting painting_;
  View view_;
  MainButtons buttons_;
  double sweep_ = 0;
  const std::shared_ptr<TaskQueue> queue_ = std::make_shared<TaskQueue>();
  std::shared_ptr<winui::Window> w_;
  // Both made once the toolkit window exists, and gone before it.
  std::optional<OptionsModal> options_;
  std::optional<Controller> controller_;
};

}  // namespace

base::Result<bool> Run(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log, CPULog* cpuLog) {
  MainWindow window(
      engine, log ? log : [](std::string_view) {}, launcher::BridgeClientFromEnv());
  return window.run(title, cpuLog);
}

}  // namespace launcherui
