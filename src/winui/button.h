// A drawn push button: a rounded rectangle with a centred one-line label that turns a press and a
// release on it into a click. The application forwards every mouse event and draws it.
#pragma once

#include <functional>
#include <string>

#include "winui/canvas.h"
#include "winui/geometry.h"
#include "winui/window.h"

namespace winui {

struct ButtonStyle {
  Color Fill;      // face when enabled and not pressed
  Color Pressed;   // face while pressed
  Color Disabled;  // face when disabled
  Color Border;    // 1-pixel outline in every look
  Color Text;
  Color TextDisabled;
  winui::Font Font;  // empty face and zero size: the canvas defaults
  int Radius = 0;
};

struct Button {
  winui::Rect Rect;
  std::string Label;
  bool Disabled = false;  // a disabled button can be neither pressed nor clicked
  ButtonStyle Style;
  std::function<void()> OnClick;

  // Answers whether the event concerned the button (its look changed or it was clicked), so the
  // caller repaints. A click runs OnClick before the answer.
  bool Mouse(const MouseEvent& event);
  void Draw(Canvas& canvas) const;

  // The left button went down on this button and has not been released yet.
  bool IsPressed() const noexcept { return pressed_; }

 private:
  bool pressed_ = false;
};

}  // namespace winui
