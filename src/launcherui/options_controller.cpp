/*
 * Runs the options panel's requests and keeps its fields. A click sets the texts in fields_ and
 * passes a BridgeAction to start(), which runs it in a background task; applyOutcome then writes
 * the answer into fields_ on the UI thread. The actions own copies of their input and never touch
 * the fields: the optional parts of ActionOutcome say what is to change. optLoading is set from
 * start() until the answer, and runBridgeAction() turns clicks away meanwhile.
 */
#include "launcherui/options_controller.h"

#include <chrono>
#include <utility>

#include "launcherui/options_panel.h"

namespace launcherui {

namespace {

// One limit for all the calls of an action together.
constexpr std::chrono::seconds kPanelRequestLimit{5};

ActionOutcome failed(base::Error err) {
  ActionOutcome outcome;
  outcome.err = std::move(err);
  return outcome;
}

// A change, then a fresh read of the state; a failed read leaves only the change's answer.
ActionOutcome changeThenRead(const base::Context& ctx, const launcher::BridgeClient& bridge,
                             base::Result<std::string> changed, std::string message) {
  // The change was made while the arguments were evaluated, before this function began, so the
  // read below sees its result.
  if (!changed) return failed(changed.error());
  ActionOutcome outcome;
  outcome.activeProfile = std::move(*changed);
  // A failed read is not reported as an error, since the change itself went through; applyOutcome
  // then falls back on activeProfile.
  if (auto state = bridge.State(ctx)) outcome.state = std::move(*state);
  outcome.message = std::move(message);
  return outcome;
}

// The opening read.
BridgeAction stateAction() {
  return [](const base::Context& ctx, const launcher::BridgeClient& bridge) {
    auto state = bridge.State(ctx);
    if (!state) return failed(state.error());
    ActionOutcome outcome;
    outcome.state = std::move(*state);
    return outcome;
  };
}

}  // namespace

// The id is moved into the action, which runs later, when the caller's string may be gone.
BridgeAction profileAction(std::string id) {
  return [id = std::move(id)](const base::Context& ctx, const launcher::BridgeClient& bridge) {
    return changeThenRead(ctx, bridge, bridge.ApplyProfile(ctx, id), "Perfil aplicado. Toque em Reiniciar para usar.");
  };
}

BridgeAction resetAction() {
  return [](const base::Context& ctx, const launcher::BridgeClient& bridge) {
    return changeThenRead(ctx, bridge, bridge.ResetProfile(ctx), "Padrão restaurado. Toque em Reiniciar para aplicar.");
  };
}

BridgeAction saveAction(launcher::BridgeAdvanced draft) {
  return [draft = std::move(draft)](const base::Context& ctx, const launcher::BridgeClient& bridge) {
    auto active = bridge.ApplyAdvanced(ctx, draft);
    if (!active) return failed(active.error());
    ActionOutcome outcome;
    outcome.activeProfile = std::move(*active);
    // What was sent is returned as saved, so the fields can be updated without a second read.
    outcome.saved = draft;
    outcome.message = "Configuração avançada salva. Toque em Reiniciar para usar.";
    return outcome;
  };
}

// Sets no message, so after a success the busy text stays in place.
BridgeAction restartAction() {
  return [](const base::Context& ctx, const launcher::BridgeClient& bridge) {
    ActionOutcome outcome;
    outcome.err = bridge.Restart(ctx);
    return outcome;
  };
}

void applyOutcome(PanelFields& fields, ActionOutcome outcome) {
  // Cleared before the error check, so that a failed request frees the panel too.
  fields.optLoading = false;
  if (outcome.err) {
    fields.optErr = outcome.err.message();
    // Leaves the state and the draft as they were, so the player's changes survive a failed save.
    return;
  }
  if (outcome.state) {
    fields.optState = std::move(*outcome.state);
    // The draft follows the new state; row changes not yet saved are replaced.
    fields.optDraft = fields.optState.Advanced;
  } else if (outcome.activeProfile) {
    // For outcomes without a state: a save, or a change whose read failed.
    fields.optState.ActiveProfile = std::move(*outcome.activeProfile);
  }
  // Goes to the stored state and not to optDraft, which may have moved on since the save began.
  if (outcome.saved) fields.optState.Advanced = std::move(*outcome.saved);
  if (!outcome.message.empty()) fields.optMsg = std::move(outcome.message);
}

OptionsController::OptionsController(std::optional<launcher::BridgeClient> bridge, Hooks hooks)
    : bridge_(std::move(bridge)), hooks_(std::move(hooks)), tasks_(hooks_.post) {}

// Needs a bridge, since the task dereferences bridge_; openOptionsModal() and runBridgeAction()
// check for it first.
void OptionsController::start(BridgeAction action) {
  fields_.optLoading = true;
  tasks_.spawn([this, action = std::move(action)] {
    auto [ctx, cancel] = base::withTimeout(tasks_.context(), kPanelRequestLimit);
    ActionOutcome outcome = action(ctx, *bridge_);
    cancel();
    // mutable, so that the outcome can be moved on into applyOutcome.
    tasks_.toUI([this, outcome = std::move(outcome)]() mutable {
      applyOutcome(fields_, std::move(outcome));
      hooks_.changed(true);
    });
  });
}

void OptionsController::openOptionsModal() {
  if (!bridge_) return;
  fields_.showOptions = true;
  fields_.optAdvancedMode = false;
  fields_.optErr.clear();
  fields_.optMsg.clear();
  start(stateAction());
  hooks_.changed(false);
}

// A running request is not cancelled; its answer still goes into the fields after the panel is
// hidden.
void OptionsController::close() {
  fields_.showOptions = false;
  fields_.optAdvancedMode = false;
  hooks_.changed(false);
}

void OptionsController::chooseProfile(std::string id) {
  runBridgeAction("aplicando perfil…", profileAction(std::move(id)));
}

void OptionsController::clickRow(int row) {
  // Changes the draft alone. Nothing reaches the bridge until it is saved.
  clickAdvancedRow(fields_.optDraft, row);
  fields_.optMsg = "Alterado. Toque em Salvar e depois em Reiniciar.";
  hooks_.changed(false);
}

void OptionsController::clickReset() {
  // The button has two roles: in the profile list it restores the default, in the advanced mode it
  // goes back without saving.
  if (!fields_.optAdvancedMode) {
    runBridgeAction("restaurando padrão…", resetAction());
    return;
  }
  fields_.optAdvancedMode = false;
  fields_.optErr.clear();
  fields_.optMsg.clear();
  hooks_.changed(false);
}

// The first click opens the advanced mode and the next one saves, leaving the mode open.
void OptionsController::clickAdvanced() {
  if (fields_.optAdvancedMode) {
    // The draft as it is now: row clicks while the save runs stay in the draft only.
    runBridgeAction("salvando configuração…", saveAction(fields_.optDraft));
    return;
  }
  fields_.optAdvancedMode = true;
  // Starts from the last known state, which drops what was left of a draft abandoned earlier.
  fields_.optDraft = fields_.optState.Advanced;
  fields_.optErr.clear();
  fields_.optMsg = "Toque em uma linha para alterar o valor e depois em Salvar.";
  hooks_.changed(true);
}

void OptionsController::clickRestart() { runBridgeAction("reiniciando…", restartAction()); }

void OptionsController::runBridgeAction(std::string busyText, BridgeAction action) {
  if (!bridge_ || fields_.optLoading) return;
  fields_.optErr.clear();
  fields_.optMsg = std::move(busyText);
  // Before the changed hook, so that optLoading is already set when the owner looks at the fields.
  start(std::move(action));
  hooks_.changed(false);
}

}  // namespace launcherui
