// The Android options panel in the launcher window: its toolkit buttons, its painting over the
// whole window and where mouse events go while it is shown. What the buttons do is the
// OptionsController's. Windows only; everything runs on the window thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "launcherui/options_controller.h"
#include "launcherui/paint.h"
#include "network/bridge.h"
#include "winui/button.h"
#include "winui/canvas.h"

namespace launcherui {

class OptionsModal {
 public:
  // `post` queues a task for the window thread from any thread; `repaint` asks for a frame.
  OptionsModal(std::optional<launcher::BridgeClient> bridge, std::function<void(std::function<void()>)> post,
               std::function<void()> repaint);

  bool shown() const { return panel_.fields().showOptions; }

  // Shows the panel and reads the host app's state; nothing without a bridge.
  void openOptionsModal() { panel_.openOptionsModal(); }
  // Esc while shown.
  void hide() { panel_.close(); }
  // Hands the event to the panel's buttons; true when one of them changed.
  bool mouse(const winui::MouseEvent& event);
  // Over everything else; `painting` draws the fixed buttons as the window's own.
  void paintOptionsModal(winui::Canvas& canvas, MainPainting& painting);

 private:
  // The panel's fields changed; with `remakeButtons` its button lists no longer match them.
  void changed(bool remakeButtons);
  void initOptionsButtons();
  void rebuildProfileButtons();
  void rebuildAdvancedButtons();
  void paintProfiles(winui::Canvas& canvas);
  void paintAdvancedRows(winui::Canvas& canvas);
  void paintFixedButtons(winui::Canvas& canvas, MainPainting& painting);

  const std::function<void()> repaint_;
  winui::Button optClose_, optReset_, optAdvanced_, optRestart_;
  std::vector<winui::Button> optProfiles_;
  std::vector<winui::Button> optAdvRows_;
  bool routing_ = false;        // a mouse event is going through the buttons
  bool remakePending_ = false;  // the lists are remade once it has
  OptionsController panel_;     // last: its requests end before the buttons go
};

}  // namespace launcherui
