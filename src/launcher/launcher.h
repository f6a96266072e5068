// The engine of one run of the launcher: five steps (configuration, network, server, files, ready)
// run in order on a background task, every failure becomes a Portuguese text, a failed sequence
// is retried by itself, and once ready the player can play: the game's ports open, the patch file
// is written, the game starts and the engine finishes when it closes.
//
// Every public operation may be called from any thread. The window never touches the engine's
// fields; it reads copies through Snapshot and hears of changes through the change callback.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/log.h"
#include "base/signal.h"
#include "base/task_group.h"
#include "base/timer.h"
#include "filesync/required_files.h"
#include "launcher/status.h"
#include "network/forward.h"
#include "network/tailnet.h"
#include "publication/config.h"
#include "publication/publication_trust.h"

namespace launcher {

// Blocks until the game ends; gives its exit error (none for status 0).
using WaitFunc = std::function<base::Error()>;
// Starts the game executable; gives the function that waits for its end.
using StartGameFunc = std::function<base::Result<WaitFunc>(const std::string& exe)>;

struct Options {
  std::string ConfigSource;           // URL or file path of the published configuration
  std::string ManifestSource;         // empty: the configuration's client.manifestUrl
  std::string ClientBaseURL;          // empty: the configuration's client.baseUrl
  std::string StateDir;               // the engine's own caches
  std::string ClientDir;              // the game client's folder
  std::string LintwaxPath;            // where the local patch file goes
  std::string GameExe;                // default: ClientDir/Kelvaran.exe when ClientDir is set
  std::string SelfExe;                // empty: no self-update
  std::string RouterExe;              // empty: the router is neither installed nor updated
  int PortOffset = 0;                 // added to every local forwarder port
  std::optional<PublicKey> OwnerKey;  // publications count only when signed; none: not verified
  std::string TrustDir;               // the trust record's folder (beside tavuro-net.json); empty: none kept
  PinMover MovePinnedKey;             // moves OwnerKey where it is kept; empty: the pin stays
  TailnetFactory Tailnet;
  std::chrono::steady_clock::duration UpTimeout{};      // default 90 s
  std::chrono::steady_clock::duration DialTimeout{};    // default 15 s
  std::chrono::steady_clock::duration RetryInterval{};  // default 10 s; negative: no automatic retry
  std::vector<ClientFile> ClientFiles;                  // default: defaultClientFiles()
  StartGameFunc StartGame;                              // default: startProcess
  base::LogFunc Logf;                                   // default: discards
  std::function<void()> OnChange;                       // replaced by SetOnChange
};

inline constexpr std::chrono::seconds kDefaultUpTimeout{90};
inline constexpr std::chrono::seconds kDefaultDialTimeout{15};
inline constexpr std::chrono::seconds kDefaultRetryInterval{10};

// What the steps raise themselves; only describe() turns them into the player's texts.
struct upTimeoutError {};
struct serverDownError {
  std::vector<ServiceStatus> down;  // in service-list order
};
struct clientMissingError {
  std::string dir;
  std::vector<std::string> miss;
};

class Launcher {
 public:
  // Applies the defaults and wraps the log sink so that every line is masked.
  static std::unique_ptr<Launcher> New(Options options);
  // Quits, then waits for every task of the engine, the game's wait included.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Starts the step sequence; only once, from StateIdle.
  void Start();
  // Runs the failed steps again; refused unless the state is StateFailed and nothing runs.
  bool Retry();
  // Runs the file step again in repair mode; refused while busy, outside StateFailed and
  // StateReady, or without a manifest.
  bool Repair();
  // Ends the engine: aborts what runs and finishes once the running sequence notices.
  void Quit();
  // Closed once the engine has finished.
  const base::Signal& Done() const { return done_; }
  // Why the engine finished: the game's exit error after play, the cancellation after Quit.
  base::Error ExitErr() const;
  StatusSnapshot Snapshot() const;
  void SetOnChange(std::function<void()> onChange);

  // Opens the game's ports, writes the patch file and starts the game; the engine finishes when
  // the game exits. On failure the engine is ready again and the error is the player's text.
  base::Error Play();
  // A local address under which `path` of the server's web site opens in a browser, through a
  // forwarder into the private network. `ctx` bounds only the wait before the work starts.
  base::Result<std::string> PrepareSiteURL(const base::Context& ctx, std::string_view path);

  // The user text and the masked detail of a step's failure.
  static std::pair<std::string, std::string> describe(Step step, const base::Error& err, const Options& options);

 private:
  explicit Launcher(Options options);

  // Announces the new state and runs the sequence on a task of its own (busy_ is already set).
  void launchSequence();
  // The step sequence and the work of each step.
  base::Error run();
  base::Result<std::string> doStep(Step step);
  base::Result<std::string> doConfig();
  base::Result<std::string> doNetwork();
  base::Result<std::string> doServer();
  base::Result<std::string> doFiles();
  base::Error ensureRouter(const std::optional<LauncherUpdate>& routerBlock);
  void setClientProgress(const ClientProgress* progress);

  void notify();
  void finish(base::Error err);
  void scheduleRetryLocked();
  void stopRetryTimerLocked();
  bool hasManifestLocked() const;
  bool siteAvailableLocked() const;
  bool stepRunsLocked(Step step) const;
  bool endedLocked() const;
  StepStatus& stepLocked(Step step) { return steps_[stepIndex(step)]; }
  const StepStatus& stepLocked(Step step) const { return steps_[stepIndex(step)]; }

  base::Error forward();
  void undoPlay(const base::Error& err);

  template <class... Args>
  void logf(std::string_view format, const Args&... args) const {
    o_.Logf(base::Sprintf(format, args...));
  }

  Options o_;
  std::optional<PublicationVerifier> verifier_;      // from o_.OwnerKey; never changes
  base::Context ctx_ = base::Context::background();  // replaced by New with a cancellable one
  base::Context::CancelFunc cancel_;

  mutable std::mutex mu_;  // guards every field below except siteMu_ and done_, and o_.OnChange
  std::uint64_t seq_ = 0;
  State state_ = State::StateIdle;
  std::array<StepStatus, kStepCount> steps_;
  std::vector<ServiceStatus> services_;
  Step upTo_ = Step::StepReady;
  bool busy_ = false;
  bool repairing_ = false;
  std::optional<ClientProgress> clientProg_;
  std::int64_t lastProgAt_ = 0;
  std::shared_ptr<const Config> cfg_;
  std::shared_ptr<Tailnet> tn_;
  std::unique_ptr<forwarders> fw_;
  std::unique_ptr<forwarders> siteFw_;
  base::Error exitErr_;
  bool finished_ = false;
  std::optional<base::Timer> retryTimer_;

  // Serialises forward() and PrepareSiteURL(); always taken before mu_.
  std::mutex siteMu_;
  base::Signal done_;
  base::TaskGroup tasks_;
};

// Options with the defaults filled in and the log sink masking every line.
Options applyDefaults(Options options);

// Whether a progress report must reach the window: a new file, phase or count, the end of the
// bytes, or 0.5 % of the total (at least 4096 bytes) since the last report that did.
bool progressNeedsNotice(const std::optional<ClientProgress>& previous, const ClientProgress& next,
                         std::int64_t lastNoticeAt);

// The error text is the user's message for a key the control server refused.
bool isKeyRejected(const base::Error& err);

// The default StartGame: the executable without arguments, in its own folder.
base::Result<WaitFunc> startProcess(const std::string& exe);

// Where the site lives in the private network ("host:port") and its path prefix.
struct SiteTarget {
  std::string remote;
  std::string prefix;
};
base::Result<SiteTarget> siteRemoteAndPath(const Config* config);
std::string formatSiteURL(int port, std::string_view prefix, std::string_view path);

// A forwarder of one target, on LocalPort(offset, port) or, when that port is taken, on one the
// system chooses.
struct SingleForwarder {
  std::unique_ptr<forwarders> fw;
  int port = 0;
};
base::Result<SingleForwarder> startSingleForwarder(const DialFunc& dial, const std::string& remote, int offset,
                                                   const base::LogFunc& logf);
bool isAddrInUse(const base::Error& err);

}  // namespace launcher
