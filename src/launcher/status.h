// The engine's state records: what the window reads through a snapshot, and what the steps fill.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesync/client_progress.h"
#include "network/service_status.h"
#include "publication/config.h"

namespace launcher {

// The engine's overall state.
enum class State : int {
  StateIdle = 0,
  StateChecking = 1,
  StateFailed = 2,
  StateReady = 3,
  StatePlaying = 4,
  StateFinished = 5,
};
std::string_view String(State state);

// The five steps, in their fixed order.
enum class Step : int {
  StepConfig = 0,
  StepNetwork = 1,
  StepServer = 2,
  StepFiles = 3,
  StepReady = 4,
};
inline constexpr int kStepCount = 5;
inline constexpr std::size_t stepIndex(Step step) { return static_cast<std::size_t>(step); }
std::string_view Label(Step step);

enum class StepState : int {
  StepPending = 0,
  StepRunning = 1,
  StepOK = 2,
  StepFailed = 3,
  StepSkipped = 4,  // counts as finished wherever StepOK does
};

// StepSkipped counts wherever StepOK does.
inline bool countsAsFinished(StepState state) { return state == StepState::StepOK || state == StepState::StepSkipped; }

struct StepStatus {
  launcher::Step Step = launcher::Step::StepConfig;
  std::string Label;
  launcher::StepState State = launcher::StepState::StepPending;
  std::string Message;  // the user text: a success note or the failure text
  std::string Detail;   // after failure, the technical text with auth keys masked
};

// A copy of the engine's state for the window. It shares nothing with the engine, so it can be
// kept and read without any lock.
struct StatusSnapshot {
  std::uint64_t Seq = 0;  // grows with every change
  launcher::State State = launcher::State::StateIdle;
  std::array<StepStatus, kStepCount> Steps;
  std::vector<ServiceStatus> Services;
  std::string Summary;  // one line on where things stand
  int Percent = 0;      // finished steps of the five, in percent
  bool CanPlay = false;
  bool CanRetry = false;
  bool CanRepair = false;
  bool SiteAvailable = false;
  std::chrono::steady_clock::duration RetryIn{};  // zero when no automatic retry is due
  std::optional<ClientProgress> Progress;
  std::vector<NewsItem> News;
  std::optional<AndroidUpdate> Android;
};

}  // namespace launcher
