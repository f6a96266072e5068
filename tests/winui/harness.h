// Runs a real toolkit window for a test.
#pragma once

#include <functional>
#include <memory>

#include "winui/window.h"

namespace winui_test {

struct Shown {
  winui::Window& window;
  HWND hwnd;
};

// Runs a window with the options until it is destroyed. `shown` runs as a task on the window's
// thread once the first frame is on screen; it (or what it starts) must close the window. A
// window still open after a minute is closed and fails the test. Gives the window, so that a test
// can use it after Run returned.
std::shared_ptr<winui::Window> RunWindow(winui::Options opts, std::function<void(Shown)> shown);

}  // namespace winui_test
