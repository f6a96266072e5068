// The engine's lifecycle: creation with defaults, the public requests, the snapshot, and the one
// way the engine ends (finish).
#include "launcher/launcher.h"

#include <utility>

#include "base/files.h"
#include "base/redact.h"
#include "filesync/required_files.h"
#include "sys/process.h"

namespace launcher {

namespace {

// Step and Label stay, since only the constructor fills them.
void resetStep(StepStatus& step) {
  step.State = StepState::StepPending;
  step.Message.clear();
  step.Detail.clear();
}

}  // namespace

// Empty or zero values count as unset. A zero RetryInterval therefore becomes the default, while a
// negative one survives and turns the automatic retry off in scheduleRetryLocked().
Options applyDefaults(Options o) {
  if (o.GameExe.empty() && !o.ClientDir.empty()) o.GameExe = base::joinPath(o.ClientDir, "Kelvaran.exe");
  if (o.UpTimeout == decltype(o.UpTimeout)::zero()) o.UpTimeout = kDefaultUpTimeout;
  if (o.DialTimeout == decltype(o.DialTimeout)::zero()) o.DialTimeout = kDefaultDialTimeout;
  if (o.RetryInterval == decltype(o.RetryInterval)::zero()) o.RetryInterval = kDefaultRetryInterval;
  if (o.ClientFiles.empty()) o.ClientFiles = defaultClientFiles();
  if (!o.StartGame) o.StartGame = startProcess;
  // No line of the engine may carry an auth key, whatever the caller's sink does.
  o.Logf = [sink = std::move(o.Logf)](std::string_view line) {
    // The wrapper exists even when the caller gave no sink, so the engine can log without
    // checking.
    if (sink) sink(base::Redact(line));
  };
  return o;
}

std::unique_ptr<Launcher> Launcher::New(Options options) {
  return std::unique_ptr<Launcher>(new Launcher(std::move(options)));
}

Launcher::Launcher(Options options) : o_(applyDefaults(std::move(options))) {
  if (o_.OwnerKey) {
    verifier_.emplace(*o_.OwnerKey, o_.TrustDir, o_.MovePinnedKey);
    o_.Logf(
        base::Sprintf("publicações conferidas com a chave do dono (ID %s)", keyIdText(verifier_->keys().current.id)));
  }
  std::tie(ctx_, cancel_) = base::withCancel(base::Context::background());
  for (int i = 0; i < kStepCount; ++i) {
    StepStatus& status = stepLocked(static_cast<Step>(i));
    status.Step = static_cast<Step>(i);
    status.Label = std::string(Label(status.Step));
  }
}

// Tasks capture this, so they must all have ended before the members go. Quit() cancels first,
// which keeps the join from waiting for a full sequence.
Launcher::~Launcher() {
  Quit();
  tasks_.joinAll();
}

// Works once, from the idle state. The check and the setting of busy_ share one lock, so two calls
// at the same time cannot both launch a sequence.
void Launcher::Start() {
  {
    std::lock_guard lock(mu_);
    if (state_ != State::StateIdle) return;
    busy_ = true;
    state_ = State::StateChecking;
    upTo_ = Step::StepReady;
  }
  launchSequence();
}

// Resets only the failed steps and leaves upTo_ alone, so the new sequence aims where the failed
// one did. Returns false when nothing has failed or a sequence still runs; the retry timer comes
// through here as well.
bool Launcher::Retry() {
  {
    std::lock_guard lock(mu_);
    if (state_ != State::StateFailed || busy_) return false;
    stopRetryTimerLocked();
    for (StepStatus& step : steps_) {
      if (step.State == StepState::StepFailed) resetStep(step);
    }
    busy_ = true;
    state_ = State::StateChecking;
  }
  logf("tentando de novo");
  launchSequence();
  return true;
}

// Needs an idle engine that has failed or is ready, and a known place for the manifest. Unlike
// Retry(), it also resets skipped steps and aims for StepReady whatever the earlier goal was.
bool Launcher::Repair() {
  {
    std::lock_guard lock(mu_);
    if (busy_ || (state_ != State::StateFailed && state_ != State::StateReady) || !hasManifestLocked()) return false;
    stopRetryTimerLocked();
    repairing_ = true;
    upTo_ = Step::StepReady;
    for (StepStatus& step : steps_) {
      if (step.State == StepState::StepFailed || step.State == StepState::StepSkipped) resetStep(step);
    }
    // These two go back to pending even if they had succeeded, otherwise a repair from the ready
    // state would leave them marked as done.
    resetStep(stepLocked(Step::StepFiles));
    resetStep(stepLocked(Step::StepReady));
    busy_ = true;
    state_ = State::StateChecking;
  }
  logf("reparando arquivos do jogo");
  launchSequence();
  return true;
}

// Call it without mu_, which notify() takes, and with busy_ already set. Listeners hear of the new
// state before the task is spawned.
void Launcher::launchSequence() {
  notify();
  tasks_.spawn([this] { run(); });
}

void Launcher::Quit() {
  // Cancelling first aborts whatever join, check or download is under way.
  cancel_();
  bool sequenceRuns = false;
  {
    std::lock_guard lock(mu_);
    sequenceRuns = busy_;
  }
  // A running sequence sees the cancellation when it ends and finishes the engine itself.
  if (!sequenceRuns) finish(base::errors::Canceled());
}

base::Error Launcher::ExitErr() const {
  std::lock_guard lock(mu_);
  return exitErr_;
}

void Launcher::SetOnChange(std::function<void()> onChange) {
  std::lock_guard lock(mu_);
  o_.OnChange = std::move(onChange);
}

// Everything is read under one lock, so the fields of a snapshot agree with each other.
StatusSnapshot Launcher::Snapshot() const {
  std::lock_guard lock(mu_);
  StatusSnapshot snap;
  snap.Seq = seq_;
  snap.State = state_;
  snap.Steps = steps_;
  snap.Services = services_;
  snap.CanPlay = state_ == State::StateReady;
  snap.CanRetry = state_ == State::StateFailed && !busy_;
  snap.CanRepair = !busy_ && (state_ == State::StateFailed || state_ == State::StateReady) && hasManifestLocked();
  if (state_ == State::StateFailed && upTo_ == Step::StepReady &&
      o_.RetryInterval > decltype(o_.RetryInterval)::zero()) {
    // This is the whole interval, not the time left until the next attempt.
    snap.RetryIn = o_.RetryInterval;
  }
  snap.Progress = clientProg_;
  if (cfg_) {
    snap.SiteAvailable = siteAvailableLocked();
    snap.News = cfg_->News;
    snap.Android = cfg_->Android;
  }
  int finishedSteps = 0;
  for (const StepStatus& step : steps_) finishedSteps += countsAsFinished(step.State) ? 1 : 0;
  // Multiplying before the integer division keeps the fraction: 3 of 7 steps would give 300 / 7 =
  // 42, where 3 / 7 first would give 0.
  snap.Percent = finishedSteps * 100 / kStepCount;

  switch (state_) {
    case State::StateIdle:
      snap.Summary = "Preparando…";
      break;
    case State::StateChecking:
      // Stands when no step is running, as between two steps.
      snap.Summary = "Verificando…";
      for (const StepStatus& step : steps_) {
        if (step.State == StepState::StepRunning) {
          snap.Summary = step.Label + "…";
          break;
        }
      }
      break;
    case State::StateFailed:
      for (const StepStatus& step : steps_) {
        if (step.State == StepState::StepFailed) {
          snap.Summary = step.Message;
          break;
        }
      }
      break;
    case State::StateReady:
      snap.Summary = stepLocked(Step::StepReady).Label;
      break;
    case State::StatePlaying:
      snap.Summary = "Jogo aberto.";
      break;
    case State::StateFinished:
      snap.Summary = "Encerrado.";
      break;
  }
  return snap;
}

// The callback is copied under the lock and called outside it, so it may itself call Snapshot() or
// SetOnChange(), which lock mu_.
void Launcher::notify() {
  std::function<void()> onChange;
  {
    std::lock_guard lock(mu_);
    ++seq_;
    onChange = o_.OnChange;
  }
  if (onChange) onChange();
}

// The first caller wins: its error becomes the exit error and later calls return at once. The
// connections are moved out under the lock but closed after it, so a slow close does not hold up
// Snapshot().
void Launcher::finish(base::Error err) {
  std::unique_ptr<forwarders> gameFw;
  std::unique_ptr<forwarders> siteFw;
  std::shared_ptr<Tailnet> tn;
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    finished_ = true;
    stopRetryTimerLocked();
    cancel_();
    gameFw = std::move(fw_);
    siteFw = std::move(siteFw_);
    tn = std::move(tn_);
    state_ = State::StateFinished;
    exitErr_ = std::move(err);
  }
  // The forwarders close before the Tailnet. done_ closes last, so whoever waits on it finds the
  // state and exit error set and the connections closed.
  if (gameFw) gameFw->close();
  if (siteFw) siteFw->close();
  if (tn) tn->Close();
  notify();
  done_.close();
}

// Needs mu_ held. It replaces any timer already set, so at most one retry is pending, and sets
// none once the engine has finished or when the goal is not StepReady.
void Launcher::scheduleRetryLocked() {
  stopRetryTimerLocked();
  if (finished_ || upTo_ != Step::StepReady || o_.RetryInterval <= decltype(o_.RetryInterval)::zero()) return;
  // Timer callbacks share one thread and must be short; the retry runs on a task of its own.
  retryTimer_.emplace(o_.RetryInterval, [this] { tasks_.spawn([this] { Retry(); }); });
}

void Launcher::stopRetryTimerLocked() {
  if (!retryTimer_) return;
  retryTimer_->stop();
  retryTimer_.reset();
}

// The manifest's place comes from the options or, failing that, from the loaded configuration.
bool Launcher::hasManifestLocked() const {
  return !o_.ManifestSource.empty() || (cfg_ && !cfg_->Client.ManifestURL.empty());
}

bool Launcher::siteAvailableLocked() const {
  if (!cfg_ || endedLocked() || !tn_ || !siteRemoteAndPath(cfg_.get())) return false;
  // A successful network step is enough, so the site can be offered while later steps still run or
  // after one of them failed.
  return state_ == State::StateReady || state_ == State::StatePlaying ||
         stepLocked(Step::StepNetwork).State == StepState::StepOK;
}

bool Launcher::endedLocked() const { return finished_ || state_ == State::StateFinished; }

// Returns as soon as the process has started; the function it gives blocks until the process
// exits. That function shares ownership of the process object, which therefore lives as long as
// the function does. An exit status of 3 becomes the error "exit status 3", and 0 becomes no
// error.
base::Result<WaitFunc> startProcess(const std::string& exe) {
  sys::ProcessOptions options;
  options.exe = exe;
  // The program runs in its own folder, whatever the launcher's working directory is.
  options.workDir = base::pathText(base::fsPath(exe).parent_path());
  auto started = sys::Process::start(options);
  if (!started) return base::fail(started.error());
  std::shared_ptr<sys::Process> process = std::move(*started);
  return WaitFunc([process] {
    const int status = process->wait();
    return status == 0 ? base::Error() : base::Errorf("exit status %d", status);
  });
}

}  // namespace launcher
