/*
 * Feeds mouse events straight to a button, without a window, and checks the answer to each event,
 * whether the button is pressed after it, and the number of clicks at the end. The table cases
 * each get a fresh button, whose pressed state carries over from step to step, so the order of the
 * steps matters. A click needs a press and then a release, both inside and with the button enabled
 * at both. Two more tests cover the moment the callback runs and a button without one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winui/button.h"

namespace {

using winui::MouseDown;
using winui::MouseMove;
using winui::MouseUp;

// One step of a button's life: an event (or disabling the button) and what must follow.
struct Step {
  winui::MouseKind kind;
  int x, y;
  bool answer;
  bool pressedAfter;
  // Disables the button just before this step's event, with the press of an earlier step still
  // held.
  bool disableFirst = false;
};

// `disabled` is how the button starts; `clicks` is the total after the last step, so an early or a
// doubled click shows as well.
struct Case {
  const char* name;
  bool disabled;
  std::vector<Step> steps;
  int clicks;
};

// The button is {100, 50, 80, 30}: inside is x 100..179, y 50..79.
const Case cases[] = {
    {"press and release inside", false, {{MouseDown, 110, 60, true, true}, {MouseUp, 120, 70, true, false}}, 1},
    {"press inside, release outside", false, {{MouseDown, 110, 60, true, true}, {MouseUp, 300, 70, true, false}}, 0},
    {"press outside, release inside", false, {{MouseDown, 10, 60, false, false}, {MouseUp, 110, 60, false, false}}, 0},
    {"disabled between press and release",
     false,
     {{MouseDown, 110, 60, true, true}, {MouseUp, 110, 60, true, false, true}},
     0},
    {"press on a disabled button", true, {{MouseDown, 110, 60, false, false}, {MouseUp, 110, 60, false, false}}, 0},
    {"press on the right edge line", false, {{MouseDown, 180, 60, false, false}}, 0},
    {"press on the bottom edge line", false, {{MouseDown, 110, 80, false, false}}, 0},
    {"press on the top left corner", false, {{MouseDown, 100, 50, true, true}, {MouseUp, 179, 79, true, false}}, 1},
    {"moves change nothing, a pressed button stays pressed outside",
     false,
     {{MouseMove, 110, 60, false, false},
      {MouseDown, 110, 60, true, true},
      {MouseMove, 400, 400, false, true},
      {MouseMove, -20, -20, false, true},
      {MouseMove, 120, 60, false, true},
      {MouseUp, 120, 60, true, false}},
     1},
    {"a second release is not a click",
     false,
     {{MouseDown, 110, 60, true, true}, {MouseUp, 110, 60, true, false}, {MouseUp, 110, 60, false, false}},
     1},
};

TEST(Button, MouseTable) {
  for (const Case& c : cases) {
    int clicks = 0;
    winui::Button button;
    button.Rect = {100, 50, 80, 30};
    button.Label = "Jogar";
    button.Disabled = c.disabled;
    button.OnClick = [&] { ++clicks; };
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // The release is still answered, because the button held the press, but it must not click.
      if (step.disableFirst) button.Disabled = true;
      EXPECT_EQ(button.Mouse({step.kind, step.x, step.y}), step.answer) << c.name << ", step " << i;
      EXPECT_EQ(button.IsPressed(), step.pressedAfter) << c.name << ", step " << i;
    }
    EXPECT_EQ(clicks, c.clicks) << c.name;
  }
}

TEST(Button, ClickRunsBeforeTheAnswer) {
  winui::Button button;
  button.Rect = {0, 0, 10, 10};
  bool pressedDuringClick = true;
  // Reads the state from inside the callback: the button must be released already, so that a
  // callback which looks at it or redraws it finds it up.
  button.OnClick = [&] { pressedDuringClick = button.IsPressed(); };
  button.Mouse({MouseDown, 5, 5});
  EXPECT_TRUE(button.Mouse({MouseUp, 5, 5}));
  EXPECT_FALSE(pressedDuringClick);
}

// An empty OnClick must not be called, as calling an empty std::function throws; the answers stay
// those of a button with a callback.
TEST(Button, ClickWithoutCallbackIsStillAnswered) {
  winui::Button button;
  button.Rect = {0, 0, 10, 10};
  EXPECT_TRUE(button.Mouse({MouseDown, 5, 5}));
  EXPECT_TRUE(button.Mouse({MouseUp, 5, 5}));
}

}  // namespace
