/*
 * Draws the options panel over the launcher window and turns mouse events into OptionsController
 * calls. The controller holds the state; this class keeps toolkit buttons whose handlers call it,
 * and reads its fields afresh for each frame. The controller reports back through changed(), which
 * remakes the two button lists when asked and requests a repaint. While mouse() passes an event
 * round, that remaking waits until its loop has ended, because the handlers live inside the lists
 * being replaced.
 */
#include "launcherui/options_modal.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "base/format.h"
#include "launcherui/options_panel.h"

namespace launcherui {

namespace {

using winui::Canvas;
using winui::Color;
using winui::Rect;

constexpr Color kGreen{63, 208, 122};
constexpr Color kRed{255, 107, 107};
constexpr Color kPanelFill{15, 51, 96};

// The rectangles here are absolute window coordinates, not offsets from kPanel. The text rows
// start at x 56 and are 688 wide, which leaves 20 pixels inside the panel on either side, so
// moving or resizing the panel means changing each of them and the button places below.
constexpr Rect kPanel{36, 28, 728, 544};
constexpr Rect kTitle{56, 44, 688, 32};
constexpr Rect kDevice{56, 80, 688, 24};
constexpr Rect kSubtitle{56, 104, 688, 22};
constexpr Rect kNote{56, 454, 688, 36};

// Profile buttons and advanced rows: dark faces, the active profile in green.
constexpr winui::ButtonStyle kRowStyle{{31, 54, 73},    {40, 75, 99},    {34, 50, 61}, {47, 95, 148},
                                       {255, 255, 255}, {125, 146, 171}, {},           8};

// Starts from the look of the advanced rows but takes the font and corner radius of the panel's
// buttons. For the active profile only the fill and border change, so its pressed and disabled
// faces stay those of the others.
winui::ButtonStyle profileStyle(bool active) {
  winui::ButtonStyle style = kRowStyle;
  style.Font = kPanelStyle.Font;
  style.Radius = kPanelStyle.Radius;
  if (active) {
    style.Fill = {31, 94, 59};
    style.Border = kGreen;
  }
  return style;
}

// A view button for paintButton: its hint is shown in upper case only when it is enabled.
Button labelled(std::string label, std::string hint, bool upperHint) {
  return Button{.Label = std::move(label), .Hint = std::move(hint), .Enabled = upperHint, .Action = {}};
}

}  // namespace

OptionsModal::OptionsModal(std::optional<launcher::BridgeClient> bridge,
                           std::function<void(std::function<void()>)> post, std::function<void()> repaint)
    : repaint_(std::move(repaint)),
      panel_(std::move(bridge), {.post = std::move(post), .changed = [this](bool remake) { changed(remake); }}) {
  // Only the four fixed buttons are made here. The profile and advanced lists stay empty until the
  // controller first reports a change with `remakeButtons` set.
  initOptionsButtons();
}

void OptionsModal::changed(bool remakeButtons) {
  if (remakeButtons) {
    // Never under a running click: the button whose handler runs would go with its list.
    if (routing_) {
      // Several requests during one event end in a single remake, done by mouse() after its loop.
      remakePending_ = true;
    } else {
      // Both lists are remade whichever mode is showing, so neither is left behind when the mode
      // switches.
      rebuildProfileButtons();
      rebuildAdvancedButtons();
    }
  }
  repaint_();
}

// The four buttons share one line at y 502 with gaps of 10, from x 56 to 744. Reset and Advanced
// mean different things in the two modes; their handlers stay the same and the controller picks
// the meaning at click time.
void OptionsModal::initOptionsButtons() {
  optClose_ = makeButton({604, 502, 140, 52}, kQuitStyle, [this] { panel_.close(); });
  optRestart_ = makeButton({444, 502, 150, 52}, kPlayStyle, [this] { panel_.clickRestart(); });
  optReset_ = makeButton({56, 502, 170, 52}, kPanelStyle, [this] { panel_.clickReset(); });
  optAdvanced_ = makeButton({236, 502, 198, 52}, kPanelStyle, [this] { panel_.clickAdvanced(); });
}

void OptionsModal::rebuildProfileButtons() {
  const launcher::BridgeState& state = panel_.fields().optState;
  optProfiles_.clear();
  const std::vector<ProfileRow> rows = profileRows(state);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // profileRows gives the first profiles in their order, so `i` names the same profile in both
    // lists. The handler keeps its own copy of the ID, because the state it came from may be
    // replaced while the button still exists.
    optProfiles_.push_back(makeButton(rows[i].rect, profileStyle(rows[i].active),
                                      [this, id = state.Profiles[i].ID] { panel_.chooseProfile(id); }));
  }
}

void OptionsModal::rebuildAdvancedButtons() {
  optAdvRows_.clear();
  for (int i = 0; i < kAdvancedRowCount; ++i) {
    // Rows are 46 high at steps of 52, so the sixth runs from y 388 to 434. A handler holds just
    // its row number; the value to change is looked up in the draft when the click comes.
    optAdvRows_.push_back(makeButton({56, 128 + 52 * i, 688, 46}, kRowStyle, [this, i] { panel_.clickRow(i); }));
  }
}

bool OptionsModal::mouse(const winui::MouseEvent& event) {
  std::vector<winui::Button*> buttons;
  // The mode is read once, before any handler runs, so a click that switches it does not change
  // which buttons see this event. The pointers lead into the vectors and hold only while those are
  // not remade, which routing_ ensures.
  for (winui::Button& b : panel_.fields().optAdvancedMode ? optAdvRows_ : optProfiles_) buttons.push_back(&b);
  buttons.insert(buttons.end(), {&optReset_, &optAdvanced_, &optRestart_, &optClose_});

  bool changed = false;
  routing_ = true;
  // Mouse() stands left of `||` so that each button gets the event even after an earlier one has
  // reported a change.
  for (winui::Button* button : buttons) changed = button->Mouse(event) || changed;
  routing_ = false;
  // Reads and clears the request in one step, now that no handler is running and the pointers
  // above are no longer used.
  if (std::exchange(remakePending_, false)) {
    rebuildProfileButtons();
    rebuildAdvancedButtons();
  }
  return changed;
}

void OptionsModal::paintOptionsModal(Canvas& canvas, MainPainting& painting) {
  const PanelFields& f = panel_.fields();
  canvas.RoundRect(kPanel, 12, kPanelFill, kGreen);
  canvas.Text(f.optAdvancedMode ? "Opções do Android — Configuração Avançada" : "Opções do Android — Perfis e Aparelho",
              kTitle, winui::AlignLeft, bold(22), kWhite);
  // The reading text shows only while both names are empty; with one of them known the full line
  // appears and the other stays blank.
  const std::string device = f.optState.Device.empty() && f.optState.GPU.empty()
                                 ? "Lendo aparelho…"
                                 : base::Sprintf("Aparelho: %s   |   GPU: %s", f.optState.Device, f.optState.GPU);
  canvas.Text(device, kDevice, winui::AlignLeft, regular(15), kSoft);
  canvas.Text(f.optAdvancedMode ? "Configuração direta do container (toque na linha para alternar):"
                                : "Escolha um perfil de configuração (reinicie para aplicar):",
              kSubtitle, winui::AlignLeft, regular(15), kWhite);

  if (f.optAdvancedMode) {
    paintAdvancedRows(canvas);
  } else {
    paintProfiles(canvas);
  }

  // Error and message share one place, so an error hides the message for as long as it is set.
  if (!f.optErr.empty()) {
    canvas.Text(f.optErr, kNote, winui::AlignLeft, regular(15), kRed);
  } else if (!f.optMsg.empty()) {
    canvas.Text(f.optMsg, kNote, winui::AlignLeft, regular(15), kGreen);
  }
  paintFixedButtons(canvas, painting);
}

void OptionsModal::paintProfiles(Canvas& canvas) {
  const launcher::BridgeState& state = panel_.fields().optState;
  // The state can be newer than the buttons while a remake is pending, so the loop stops at the
  // shorter list and both indexes stay in range.
  const std::size_t shown = std::min(optProfiles_.size(), state.Profiles.size());
  for (std::size_t i = 0; i < shown; ++i) {
    winui::Button& button = optProfiles_[i];
    const launcher::BridgeProfile& profile = state.Profiles[i];
    // The name and description are drawn below in two fonts, so the button itself carries no
    // label.
    button.Label.clear();
    button.Draw(canvas);
    const Rect r = button.Rect;
    const std::string name = profile.ID == state.ActiveProfile ? "✓ " + profile.Name + " (ativo)" : profile.Name;
    canvas.Text(name, {r.X + 14, r.Y + 8, r.W - 28, 24}, winui::AlignLeft, bold(17), kWhite);
    canvas.Text(profile.Description, {r.X + 14, r.Y + 34, r.W - 28, 22}, winui::AlignLeft, regular(14), kSoft);
  }
  // Beside the subtitle, which leaves the right of its row free.
  if (const std::string note = hiddenProfilesNote(state.Profiles.size()); !note.empty()) {
    canvas.Text(note, kSubtitle, winui::AlignRight, regular(15), kSoft);
  }
}

void OptionsModal::paintAdvancedRows(Canvas& canvas) {
  // The texts are built from the draft for each frame, so a changed value needs a repaint but no
  // new buttons.
  const std::vector<AdvancedRow> rows = advancedRows(panel_.fields().optDraft);
  const std::size_t shown = std::min({optAdvRows_.size(), rows.size(), std::size_t{kAdvancedRowCount}});
  for (std::size_t i = 0; i < shown; ++i) {
    winui::Button& button = optAdvRows_[i];
    button.Label.clear();
    button.Draw(canvas);
    const Rect r = button.Rect;
    canvas.Text(rows[i].label, {r.X + 16, r.Y + 10, 280, 26}, winui::AlignLeft, bold(16), kWhite);
    // The label ends at 296 from the row's left edge and the value starts at 300. Its width of W -
    // 316 leaves 16 pixels free on the right, the same as the label has on the left.
    canvas.Text(rows[i].value + "  ▸", {r.X + 300, r.Y + 10, r.W - 316, 26}, winui::AlignRight, bold(16), kGreen);
  }
}

void OptionsModal::paintFixedButtons(Canvas& canvas, MainPainting& painting) {
  const PanelFields& f = panel_.fields();
  // Passed on as the view button's Enabled, this turns the hints to lower case while a request is
  // under way. The close button always passes true, as closing does not wait for the request.
  const bool upper = !f.optLoading;
  if (f.optAdvancedMode) {
    painting.paintButton(canvas, optReset_, labelled("Perfis", "voltar", upper), 15);
    painting.paintButton(canvas, optAdvanced_, labelled("Salvar", "aplicar", upper), 15);
  } else {
    painting.paintButton(canvas, optReset_, labelled("Restaurar", "padrão", upper), 15);
    painting.paintButton(canvas, optAdvanced_, labelled("Avançado", "ajustes", upper), 15);
  }
  painting.paintButton(canvas, optRestart_, labelled("Reiniciar", "aplicar", upper), 15);
  painting.paintButton(canvas, optClose_, labelled("Fechar", "ESC", true), 15);
}

}  // namespace launcherui
