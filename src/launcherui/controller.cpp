/*
 * Carries out the launcher's actions and shows their results. An action starts on the UI thread,
 * sets a guard flag and a status text, and hands the slow call to a background task; the task
 * posts its answer back with tasks_.toUI, where the flag is cleared and the texts are replaced.
 * The flags, texts and view_ therefore change on the UI thread alone and need no lock. refresh()
 * joins them with a new engine snapshot into the view that is shown.
 */
#include "launcherui/controller.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "base/format.h"
#include "base/redact.h"
#include "base/strings.h"
#include "sys/browser.h"

namespace launcherui {

namespace {

using namespace std::chrono_literals;

constexpr auto kLinkTimeout = 10s;
constexpr auto kBridgeVersionTimeout = 5s;

}  // namespace

base::Error openPCBrowser(const std::string& url) {
  const std::string trimmed(base::trimSpace(url));
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) {
    return base::errors::New("URL inválida para navegador");
  }
  return sys::openInBrowser(trimmed);
}

// An empty log is replaced by a function that does nothing, so log_ can be called without a test.
Controller::Controller(launcher::Launcher& engine, base::LogFunc log, Frontend frontend, Links links)
    : engine_(engine),
      log_(log ? std::move(log) : [](std::string_view) {}),
      frontend_(std::move(frontend)),
      links_(std::move(links)),
      tasks_(frontend_.post) {}

// The engine lets go of the callback first. Then the members go in reverse order, tasks_ before
// the others, so links_, log_ and the texts still exist while the last tasks end.
Controller::~Controller() { engine_.SetOnChange(nullptr); }

void Controller::Start() {
  // The first view is built before the engine runs, so view_ is filled by the time a key or a
  // change arrives.
  refresh();
  if (links_.bridge) loadBridgeVersion();
  // The engine calls this from its own tasks, possibly several at once, and may still call an old
  // copy after the controller is gone: it holds only a guarded post, so the refresh runs on the UI
  // thread only while the controller lives.
  engine_.SetOnChange([toUI = tasks_.guardedPost(), this] { toUI([this] { refresh(); }); });
  // Started only after the callback is set, so that its first changes are seen too.
  engine_.Start();
}

void Controller::refresh() {
  const launcher::StatusSnapshot snapshot = engine_.Snapshot();
  engineFinished_ = snapshot.State == launcher::State::StateFinished;
  // bridgeVerCode_ is 0 until loadBridgeVersion has its answer.
  view_ = BuildView(snapshot, playErr_, links_.bridge != nullptr, bridgeVerCode_, statusMsg_, statusIsError_);
  frontend_.show(view_);
}

// Changes the texts only. The old outcome stays on screen until the next refresh().
void Controller::clearOutcome() {
  playErr_.clear();
  statusMsg_.clear();
  statusIsError_ = false;
}

void Controller::act(Action action) {
  switch (action) {
    case Action::ActionPlay:
      play();
      break;
    case Action::ActionRetry:
      log_("botão Tentar de novo");
      clearOutcome();
      engine_.Retry();
      break;
    case Action::ActionRepair:
      log_("botão Reparar");
      clearOutcome();
      engine_.Repair();
      break;
    case Action::ActionOptions:
      log_("botão Opções");
      if (frontend_.openOptions) frontend_.openOptions();
      break;
    case Action::ActionSite:
      log_("botão Site");
      openExternalSite("/");
      break;
    case Action::ActionRanking:
      log_("botão Ranking");
      openExternalSite("/ranking");
      break;
    case Action::ActionUpdateAPK:
      log_("botão Atualizar APK");
      openUpdateAPK();
      break;
    case Action::ActionQuit:
      log_("botão Sair");
      frontend_.close();
      break;
    case Action::ActionNone:
      break;
  }
}

void Controller::key(int code) {
  // Judged by the view last shown, so the key does what the player sees offered.
  const Action action = KeyAction(view_, code);
  if (action != Action::ActionNone) act(action);
}

void Controller::play() {
  // An engine change may rebuild view_ and enable the button again while the request runs; this
  // flag still holds then.
  if (startingPlay_) return;
  log_("botão Jogar");
  startingPlay_ = true;
  clearOutcome();
  // No second request while this one is under way, even before the engine says it is playing.
  view_.Primary.Enabled = false;
  frontend_.show(view_);
  tasks_.spawn([this] {
    // Runs in the background task, so the UI goes on drawing while the engine works.
    base::Error err = engine_.Play();
    tasks_.toUI([this, err = std::move(err)] {
      startingPlay_ = false;
      if (err) {
        playErr_ = base::Redact(err.message());
        refresh();
        return;
      }
      // Set before close(), so that whoever reads played() once the UI has ended gets the right
      // answer.
      played_ = true;
      frontend_.close();
    });
  });
}

// Called from background tasks; it only reads links_, which is const.
base::Error Controller::openURL(const base::Context& ctx, const std::string& url) const {
  if (links_.bridge) return links_.bridge->OpenURL(ctx, url);
  return links_.openBrowser(url);
}

// Link errors share playErr_ with a failed Play, so the newer one replaces the older. The caller
// has to refresh() afterwards.
void Controller::showLinkError(std::string text) {
  playErr_ = std::move(text);
  statusIsError_ = true;
  statusMsg_.clear();
}

void Controller::openExternalSite(const std::string& path) {
  // One flag serves the site, the ranking and the APK link: while one is being opened, or Play is
  // under way, further clicks do nothing.
  if (startingPlay_ || openingURL_) return;
  const bool ranking = path.find("ranking") != std::string::npos;
  const std::string word = ranking ? "ranking" : "site";
  openingURL_ = true;
  playErr_.clear();
  statusIsError_ = false;
  statusMsg_ = ranking ? "Abrindo ranking no navegador…" : "Abrindo site no navegador…";
  refresh();
  tasks_.spawn([this, path, word, ranking] {
    // One limit for both steps: if preparing the address takes 7 s, 3 s of the context are left
    // for opening it.
    auto [ctx, cancel] = base::withTimeout(tasks_.context(), kLinkTimeout);
    base::Result<std::string> url = engine_.PrepareSiteURL(ctx, path);
    base::Error err = url ? openURL(ctx, *url) : url.error();
    cancel();
    // After a failed preparation the captured url is empty; it is read only in the success branch.
    tasks_.toUI([this, word, ranking, url = url.value_or(""), err = std::move(err)] {
      openingURL_ = false;
      if (err) {
        const std::string text = base::Redact(err.message());
        logf("erro ao abrir %s: %v", word, text);
        showLinkError(base::Sprintf("Não consegui abrir o %s (%s).", word, text));
      } else {
        logf("%s aberto: %s", word, url);
        playErr_.clear();
        statusIsError_ = false;
        statusMsg_ = ranking ? "Ranking aberto no navegador." : "Site aberto no navegador.";
      }
      refresh();
    });
  });
}

void Controller::openUpdateAPK() {
  if (startingPlay_ || openingURL_) return;
  if (!links_.bridge) {
    showLinkError("Atualização de APK disponível apenas no Android.");
    refresh();
    return;
  }
  // Asks the engine at the click instead of using the last view. No Android part, or an address of
  // blanks only, ends in the same error.
  const launcher::StatusSnapshot snapshot = engine_.Snapshot();
  const std::string apkURL(snapshot.Android ? base::trimSpace(snapshot.Android->ApkURL) : "");
  if (apkURL.empty()) {
    log_("erro ao abrir atualização do APK: apkUrl ausente na configuração");
    showLinkError("Link de atualização do APK não encontrado na configuração.");
    refresh();
    return;
  }
  openingURL_ = true;
  playErr_.clear();
  statusIsError_ = false;
  statusMsg_ = "Abrindo download do APK no navegador…";
  refresh();
  tasks_.spawn([this, apkURL] {
    auto [ctx, cancel] = base::withTimeout(tasks_.context(), kLinkTimeout);
    // Straight to the bridge, not through openURL(): its presence was checked before the task was
    // started.
    base::Error err = links_.bridge->OpenURL(ctx, apkURL);
    cancel();
    tasks_.toUI([this, err = std::move(err)] {
      openingURL_ = false;
      if (err) {
        const std::string text = base::Redact(err.message());
        logf("erro ao abrir atualização do APK: %v", text);
        showLinkError(base::Sprintf("Não consegui abrir o download do APK (%s).", text));
      } else {
        log_("download da atualização do APK aberto no navegador");
        playErr_.clear();
        statusIsError_ = false;
        statusMsg_ = "Download do APK aberto no navegador. Instale após baixar.";
      }
      refresh();
    });
  });
}

void Controller::loadBridgeVersion() {
  tasks_.spawn([this] {
    auto [ctx, cancel] = base::withTimeout(tasks_.context(), kBridgeVersionTimeout);
    base::Result<AppBridge::AppVersion> version = links_.bridge->Version(ctx);
    cancel();
    // A failure is only logged. The code stays 0 and the player sees no error.
    if (!version) {
      logf("aviso: não consegui ler versão do app Android: %v", version.error());
      return;
    }
    logf("app Android: v%s (versionCode %d)", version->Name, version->Code);
    // The code arrives with 64 bits and the view takes an int: a negative one becomes 0, and
    // 3000000000 becomes 2147483647.
    const int code = static_cast<int>(std::clamp<std::int64_t>(version->Code, 0, std::numeric_limits<int>::max()));
    tasks_.toUI([this, code] {
      bridgeVerCode_ = code;
      refresh();
    });
  });
}

}  // namespace launcherui
