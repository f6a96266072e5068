// The Android options panel's behaviour apart from drawing: opening it reads the host app's
// state; the player switches between the profiles and the advanced settings, edits a draft of the
// settings row by row, and runs the bridge actions (apply a profile, restore the default, save the
// draft, restart), one at a time in the background, whose outcomes land on the UI thread. The
// window draws the fields and routes its buttons here; the tests drive it without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "launcherui/ui_tasks.h"
#include "network/bridge.h"

namespace launcherui {

// What the panel shows.
struct PanelFields {
  bool showOptions = false;
  bool optAdvancedMode = false;       // the advanced settings instead of the profiles
  bool optLoading = false;            // a bridge request of the panel is under way
  launcher::BridgeState optState;     // the host app's state as last read
  launcher::BridgeAdvanced optDraft;  // the advanced settings being edited
  std::string optErr;                 // shown at the bottom, before optMsg
  std::string optMsg;
};

// What a bridge action hands back to the UI thread.
struct ActionOutcome {
  base::Error err;                                // of the action's first call; nothing else then counts
  std::optional<std::string> activeProfile;       // the change's answer
  std::optional<launcher::BridgeState> state;     // the state read after the change, when it worked
  std::optional<launcher::BridgeAdvanced> saved;  // the settings the action saved
  std::string message;                            // the new optMsg; empty leaves it as it is
};

// The bridge calls of one action, run on a background task. It holds everything it needs, so it
// never reads the panel's fields.
using BridgeAction = std::function<ActionOutcome(const base::Context&, const launcher::BridgeClient&)>;

BridgeAction profileAction(std::string id);
BridgeAction resetAction();
BridgeAction saveAction(launcher::BridgeAdvanced draft);
BridgeAction restartAction();

// An action's outcome applied to the fields: the request is over; the error, or the changes.
void applyOutcome(PanelFields& fields, ActionOutcome outcome);

// Everything runs on the UI thread, the destructor too.
class OptionsController {
 public:
  struct Hooks {
    // Queues a task for the UI thread; callable from any thread, also after the UI has ended.
    std::function<void(std::function<void()>)> post;
    // UI thread: the fields changed and want a repaint; with `remakeButtons` the profile or row
    // buttons no longer match them.
    std::function<void(bool remakeButtons)> changed;
  };

  // Without a bridge the panel never opens. Going, it cancels the requests under way and waits
  // for them.
  OptionsController(std::optional<launcher::BridgeClient> bridge, Hooks hooks);

  const PanelFields& fields() const { return fields_; }

  // Shows the panel in profile mode and reads the host app's state.
  void openOptionsModal();
  // The close button and Esc: hides the panel. A request under way still completes.
  void close();
  void chooseProfile(std::string id);
  // A click on advanced row `row` changes the draft only.
  void clickRow(int row);
  // Restore the default; in advanced mode, back to the profiles.
  void clickReset();
  // To the advanced settings; in advanced mode, save the draft.
  void clickAdvanced();
  void clickRestart();
  // Runs `action` unless one is under way (then nothing), showing `busyText` meanwhile.
  void runBridgeAction(std::string busyText, BridgeAction action);

 private:
  // Sets optLoading and runs `action` on a background task under the request time limit.
  void start(BridgeAction action);

  const std::optional<launcher::BridgeClient> bridge_;
  const Hooks hooks_;
  PanelFields fields_;
  UiTasks tasks_;  // last: the requests end before the fields go
};

}  // namespace launcherui
