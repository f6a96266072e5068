/*
 * Opens a window under a title of its own, so that the lookup by title finds this one, and blocks
 * in Run until it closes or the one-minute timer closes it.
 */
#include "harness.h"

#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/timer.h"
#include "winui/api.h"

namespace winui_test {

std::shared_ptr<winui::Window> RunWindow(winui::Options opts, std::function<void(Shown)> shown) {
  static std::atomic<int> counter{0};
  opts.Title = base::Sprintf("winui test %d", ++counter);
  const std::wstring title = winui::utf16(opts.Title);

  std::shared_ptr<winui::Window> window;
  auto firstPaint = std::move(opts.OnFirstPaint);
  // The captured locals outlive this callback: the first paint comes during Run, when `window` is
  // already set and this function has not yet returned.
  opts.OnFirstPaint = [&] {
    if (firstPaint) firstPaint();
    window->Do([&] { shown(Shown{*window, FindWindowW(L"TavuroWinUI", title.c_str())}); });
  };
  auto made = winui::Window::New(std::move(opts));
  EXPECT_TRUE(made.has_value()) << made.error().message();
  if (!made) return nullptr;
  window = *made;

  std::atomic<bool> stuck{false};
  base::Timer watchdog(std::chrono::minutes(1), [&] {
    stuck = true;
    window->Close();
  });
  const base::Error err = window->Run();
  watchdog.stop();
  EXPECT_FALSE(err) << err.message();
  EXPECT_FALSE(stuck) << "the window was still open after a minute";
  return window;
}

}  // namespace winui_test
