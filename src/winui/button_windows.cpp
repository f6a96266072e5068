#include "winui/button.h"

namespace winui {

bool Button::Mouse(const MouseEvent& event) {
  const bool inside = Rect.Contains(event.X, event.Y);
  switch (event.Kind) {
    case MouseDown:
      if (!inside || Disabled) return false;
      pressed_ = true;
      return true;
    case MouseUp:
      // The window captures the mouse, so the release that ends a press always comes here.
      if (!pressed_) return false;
      pressed_ = false;
      if (inside && !Disabled && OnClick) OnClick();
      return true;
    default:
      return false;  // no hover look; a pressed button stays pressed outside
  }
}

void Button::Draw(Canvas& canvas) const {
  Color face = Style.Fill;
  Color label = Style.Text;
  if (Disabled) {
    face = Style.Disabled;
    label = Style.TextDisabled;
  } else if (pressed_) {
    face = Style.Pressed;
  }
  canvas.RoundRect(Rect, Style.Radius, face, Style.Border);
  canvas.Text(Label, Rect, AlignCenter, Style.Font, label);
}

}  // namespace winui
