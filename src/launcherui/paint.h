// The launcher window's look on the toolkit: its seven buttons with their styles, and the painting
// of a whole frame from a View (the options panel paints itself over it). Windows only.
#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>

#include "base/log.h"
#include "launcherui/view.h"
#include "winui/bitmap.h"
#include "winui/button.h"
#include "winui/canvas.h"

namespace launcherui {

// Button styles: fill, pressed, disabled, border, text, disabled text, font, radius. The labels
// are drawn by the painting, so their fonts stay empty.
inline const winui::ButtonStyle kPlayStyle{
    {27, 138, 71}, {20, 107, 55}, {70, 96, 126}, {255, 255, 255}, {255, 255, 255}, {196, 210, 226}, {}, 12};
inline const winui::ButtonStyle kQuitStyle{
    {184, 77, 6}, {143, 60, 5}, {70, 96, 126}, {255, 255, 255}, {255, 255, 255}, {196, 210, 226}, {}, 12};
inline const winui::ButtonStyle kLightStyle{
    {242, 247, 253}, {214, 230, 248}, {42, 85, 135}, {169, 196, 228}, {18, 58, 102}, {143, 168, 196}, {}, 8};
inline const winui::ButtonStyle kLinkStyle{
    {31, 95, 192}, {23, 74, 150}, {201, 211, 224}, {31, 95, 192}, {255, 255, 255}, {93, 107, 124}, {}, 8};
inline const winui::ButtonStyle kApkStyle{
    {242, 165, 22}, {214, 143, 12}, {214, 219, 230}, {242, 165, 22}, {42, 22, 0}, {74, 79, 92}, {}, 8};
// For the options panel's buttons.
inline const winui::ButtonStyle kPanelStyle{
    {31, 95, 192}, {23, 74, 150}, {34, 64, 106}, {47, 95, 148}, {255, 255, 255}, {125, 146, 171}, {}, 10};

// The window's background, which the toolkit paints before every frame.
inline constexpr winui::Color kBackground{23, 69, 122};
inline constexpr winui::Color kWhite{255, 255, 255};
inline constexpr winui::Color kSoft{219, 232, 247};  // secondary text on dark faces

// Texts are in the default face.
inline winui::Font regular(int size) { return winui::Font{.Face = {}, .Size = size, .Bold = false}; }
inline winui::Font bold(int size) { return winui::Font{.Face = {}, .Size = size, .Bold = true}; }

winui::Button makeButton(winui::Rect rect, const winui::ButtonStyle& style, std::function<void()> onClick);

// The seven toolkit buttons of the main window.
struct MainButtons {
  winui::Button primary, repair, options, site, ranking, apk, quit;

  // In the order mouse events visit them.
  std::array<winui::Button*, 7> all() { return {&primary, &repair, &options, &site, &ranking, &apk, &quit}; }
  // Each disabled exactly when its view button is not enabled.
  void enableFrom(const View& view);
};

// The buttons at their places with their styles. A click acts: `primary` and `apk` with the
// action their view button has at click time (`view` is read then), the others with their own.
MainButtons makeMainButtons(const View& view, std::function<void(Action)> act);

// Paints frames of the main window; what it keeps between frames is the set of texts already
// reported as not fitting, so each is logged once per window, and the banner picture.
class MainPainting {
 public:
  // `hasBridge`: inside the Android host app.
  MainPainting(base::LogFunc log, bool hasBridge);

  // Everything but the options panel, over the background. `sweep` is the running bars' phase.
  void paint(winui::Canvas& canvas, const View& view, MainButtons& buttons, double sweep);
  // One toolkit button with the label and hint of a view button, from a starting font size.
  void paintButton(winui::Canvas& canvas, winui::Button& button, const Button& view, int size);

 private:
  void paintTitleBar(winui::Canvas& canvas, const View& view);
  void paintLogo(winui::Canvas& canvas);
  void paintCard(winui::Canvas& canvas, const View& view, MainButtons& buttons);
  void paintChips(winui::Canvas& canvas, const std::vector<Line>& lines);
  void paintBar(winui::Canvas& canvas, std::string_view caption, std::string_view value, winui::Color color,
                const Bar& bar, winui::Rect captionRect, winui::Rect barRect, double sweep);
  void logUnfit(const std::string& text);
  // The banner at the size its place has on the canvas in device pixels, so that it is copied
  // without stretching; drawn again only when that size changes.
  const winui::Bitmap& banner(const winui::Canvas& canvas);

  const base::LogFunc log_;
  winui::Bitmap banner_;
  const bool hasBridge_;
  std::set<std::string> unfit_;
};

}  // namespace launcherui
