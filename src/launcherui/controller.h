// The launcher window's behaviour apart from drawing: what the buttons and keys do, the Play and
// link tasks, their guards and outcome texts, and a refresh after every engine change. The console
// and the Windows window each drive one Controller and supply only how to run a task on their UI
// thread, how to show a view and how to close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "launcher/launcher.h"
#include "launcherui/ui_tasks.h"
#include "launcherui/view.h"

namespace launcherui {

// What the window uses of the Android host app's bridge. Outside the host app there is none.
class AppBridge {
 public:
  struct AppVersion {
    std::string Name;
    std::int64_t Code = 0;
  };

  virtual ~AppBridge() = default;
  // Opens a link in the device's browser.
  virtual base::Error OpenURL(const base::Context& ctx, const std::string& url) = 0;
  // The host app's version.
  virtual base::Result<AppVersion> Version(const base::Context& ctx) = 0;
};

// Opens an http(s) URL in the PC's default browser; any other text is refused.
base::Error openPCBrowser(const std::string& url);

// How the controller reaches its front-end.
struct Frontend {
  // Queues a task for the UI thread. Callable from any thread at any time, also after the UI has
  // ended, when the task is simply dropped.
  std::function<void(std::function<void()>)> post;
  // UI thread: show this view (buttons enabled from it, animation while it says so, repaint).
  std::function<void(const View&)> show;
  // UI thread: close the UI, which ends its Run.
  std::function<void()> close;
  // UI thread: show the Android options panel; empty where there is none.
  std::function<void()> openOptions;
};

// Where links go.
struct Links {
  std::function<base::Error(const std::string& url)> openBrowser = openPCBrowser;
  std::shared_ptr<AppBridge> bridge;  // inside the Android host app only
};

// Everything but the constructor runs on the UI thread, and so does the destructor.
class Controller {
 public:
  // An empty `log` discards.
  Controller(launcher::Launcher& engine, base::LogFunc log, Frontend frontend, Links links = {});
  // Stops following the engine, cancels the link requests and waits for every background task.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Shows the engine's state, follows its changes from now on and starts it.
  void Start();
  // Builds the view of the engine's current state and shows it.
  void refresh();
  void act(Action action);
  // A key press (virtual-key code): the action of the view button it stands for, if enabled.
  void key(int code);

  const View& view() const { return view_; }
  // The game was started.
  bool played() const { return played_; }
  // The engine has finished and no Play answer is awaited, so nothing can happen any more.
  bool settled() const { return engineFinished_ && !startingPlay_; }
  // A Play request is under way; its answer decides whether the game was started.
  bool playPending() const { return startingPlay_; }

 private:
  void play();
  void openExternalSite(const std::string& path);
  void openUpdateAPK();
  void loadBridgeVersion();
  base::Error openURL(const base::Context& ctx, const std::string& url) const;
  void clearOutcome();
  void showLinkError(std::string text);
  template <class... Args>
  void logf(std::string_view format, const Args&... args) const {
    log_(base::Sprintf(format, args...));
  }

  launcher::Launcher& engine_;
  const base::LogFunc log_;
  const Frontend frontend_;
  const Links links_;

  View view_;
  std::string playErr_;
  std::string statusMsg_;
  bool statusIsError_ = false;
  bool played_ = false;
  bool startingPlay_ = false;
  bool openingURL_ = false;
  bool engineFinished_ = false;
  int bridgeVerCode_ = 0;
  UiTasks tasks_;  // last: the tasks end before anything they use goes
};

}  // namespace launcherui
