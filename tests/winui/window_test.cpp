// A real window on the test's thread, driven by posted messages.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/timer.h"
#include "harness.h"
#include "screenshot.h"
#include "winui/window.h"

namespace {

using namespace std::chrono_literals;
using winui_test::RunWindow;
using winui_test::Shown;

winui::Options basicOptions() {
  winui::Options opts;
  opts.Width = 320;
  opts.Height = 200;
  opts.Background = winui::RGB(23, 69, 122);
  opts.OnPaint = [](winui::Canvas&) {};
  return opts;
}

LPARAM point(int x, int y) {
  return static_cast<LPARAM>(static_cast<std::uint16_t>(x)) | static_cast<LPARAM>(static_cast<std::uint16_t>(y)) << 16;
}

TEST(Window, ClientAreaHasTheRequestedSizeAndCentredCaptionedPlacement) {
  RECT client{};
  LONG style = 0;
  RunWindow(basicOptions(), [&](Shown s) {
    GetClientRect(s.hwnd, &client);
    style = GetWindowLongW(s.hwnd, GWL_STYLE);
    s.window.Close();
  });
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(style & WS_THICKFRAME, 0);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
}

TEST(WindowQueue, TasksGivenBeforeRunRunInOrderOnceTheWindowExists) {
  auto made = winui::Window::New(basicOptions());
  ASSERT_TRUE(made.has_value());
  std::shared_ptr<winui::Window> window = *made;
  std::vector<std::string> ran;
  bool windowExisted = false;
  window->Do([&] {
    ran.push_back("a");
    windowExisted = FindWindowW(L"TavuroWinUI", nullptr) != nullptr;
  });
  window->Do([&] { ran.push_back("b"); });
  window->Close();
  EXPECT_FALSE(window->Run());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(windowExisted);
}

TEST(WindowQueue, TasksRunInOrderAndATaskGivenByATaskWaitsForTheNextRound) {
  std::vector<std::string> ran;
  DWORD windowThread = GetCurrentThreadId();
  bool allOnWindowThread = true;
  RunWindow(basicOptions(), [&](Shown s) {
    winui::Window& w = s.window;
    w.Do([&] {
      ran.push_back("a");
      w.Do([&] {
        ran.push_back("c");
        std::thread other([&] {
          w.Do([&] {
            allOnWindowThread = allOnWindowThread && GetCurrentThreadId() == windowThread;
            ran.push_back("from another thread");
            w.Close();
          });
        });
        other.join();
      });
    });
    w.Do([&] { ran.push_back("b"); });
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "from another thread"}));
  EXPECT_TRUE(allOnWindowThread);
}

TEST(WindowQueue, ATaskGivenAfterTheWindowClosedIsDroppedAndReleased) {
  std::shared_ptr<winui::Window> window = RunWindow(basicOptions(), [](Shown s) { s.window.Close(); });
  ASSERT_NE(window, nullptr);
  auto held = std::make_shared<int>(0);
  bool ran = false;
  window->Do([&ran, held] { ran = true; });
  window->Invalidate();
  window->SetAnimation(10ms);
  EXPECT_EQ(held.use_count(), 1) << "the dropped task must not be kept";
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(ran);
}

TEST(WindowTimer, TicksRepaintAfterEachTickAndStopAtZero) {
  int ticks = 0;
  std::vector<std::uint64_t> framesAtTick;
  std::shared_ptr<winui::Window> window;
  base::Timer settle;
  winui::Options opts = basicOptions();
  opts.OnTick = [&](std::chrono::steady_clock::time_point) {
    framesAtTick.push_back(window->Frames());
    if (++ticks == 3) {
      window->SetAnimation(0ms);
      // Time for ticks that should not come.
      settle = base::Timer(300ms, [&] { window->Close(); });
    }
  };
  opts.OnFirstPaint = [&] { window->SetAnimation(10ms); };
  auto made = winui::Window::New(std::move(opts));
  ASSERT_TRUE(made.has_value());
  window = *made;
  EXPECT_FALSE(window->Run());
  settle.stop();
  EXPECT_EQ(ticks, 3);
  // The first frame came before the first tick, and each tick's repaint before the next tick.
  ASSERT_EQ(framesAtTick.size(), 3u);
  EXPECT_GE(framesAtTick[0], 1u);
  EXPECT_GT(framesAtTick[1], framesAtTick[0]);
  EXPECT_GT(framesAtTick[2], framesAtTick[1]);
  EXPECT_GT(window->Frames(), framesAtTick[2]);
}

TEST(WindowTimer, AnIntervalSetBeforeRunStartsWithTheWindow) {
  std::shared_ptr<winui::Window> window;
  int ticks = 0;
  winui::Options opts = basicOptions();
  opts.OnTick = [&](std::chrono::steady_clock::time_point) {
    if (++ticks == 1) window->Close();
  };
  auto made = winui::Window::New(std::move(opts));
  ASSERT_TRUE(made.has_value());
  window = *made;
  window->SetAnimation(std::chrono::microseconds(300));  // below 1 ms: 1 ms
  window->SetAnimation(std::chrono::microseconds(300));  // the same again changes nothing
  EXPECT_FALSE(window->Run());
  EXPECT_EQ(ticks, 1);
}

TEST(WindowInput, AutoRepeatedKeyPressesAreDropped) {
  std::vector<int> keys;
  winui::Options opts = basicOptions();
  opts.OnKey = [&](int key) { keys.push_back(key); };
  RunWindow(std::move(opts), [](Shown s) {
    const LPARAM repeat = LPARAM{1} << 30;
    PostMessageW(s.hwnd, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(s.hwnd, WM_KEYDOWN, VK_RETURN, repeat | 1);
    PostMessageW(s.hwnd, WM_KEYDOWN, VK_RETURN, repeat | 1);
    PostMessageW(s.hwnd, WM_KEYUP, VK_RETURN, 1);
    PostMessageW(s.hwnd, WM_KEYDOWN, 'A', 1);
    s.window.Close();  // its task message comes after the keys
  });
  EXPECT_EQ(keys, (std::vector<int>{VK_RETURN, 'A'}));
}

TEST(WindowInput, MouseIsCapturedFromPressToReleaseAndCoordinatesAreSigned) {
  struct Seen {
    winui::MouseEvent event;
    bool captured;
  };
  std::vector<Seen> seen;
  HWND hwnd = nullptr;
  winui::Options opts = basicOptions();
  opts.OnMouse = [&](const winui::MouseEvent& e) {
    // The pointer itself may add moves of its own; only ours count.
    if (e.Kind == winui::MouseMove && !(e.X == -7 && e.Y == -3)) return;
    seen.push_back({e, GetCapture() == hwnd && hwnd != nullptr});
  };
  RunWindow(std::move(opts), [&](Shown s) {
    hwnd = s.hwnd;
    PostMessageW(s.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, point(10, 20));
    PostMessageW(s.hwnd, WM_MOUSEMOVE, MK_LBUTTON, point(-7, -3));
    PostMessageW(s.hwnd, WM_LBUTTONUP, 0, point(900, -2));
    PostMessageW(s.hwnd, WM_RBUTTONDOWN, MK_RBUTTON, point(5, 5));  // not reported
    s.window.Close();
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].event.Kind, winui::MouseDown);
  EXPECT_EQ(seen[0].event.X, 10);
  EXPECT_EQ(seen[0].event.Y, 20);
  EXPECT_TRUE(seen[0].captured);
  EXPECT_EQ(seen[1].event.Kind, winui::MouseMove);
  EXPECT_TRUE(seen[1].captured);
  EXPECT_EQ(seen[2].event.Kind, winui::MouseUp);
  EXPECT_EQ(seen[2].event.X, 900);
  EXPECT_EQ(seen[2].event.Y, -2);
  EXPECT_FALSE(seen[2].captured) << "the release frees the mouse";
}

TEST(WindowClose, TheCloseButtonAsksOnCloseWhileCloseDoesNot) {
  struct Case {
    const char* name;
    bool hasOnClose;
    bool allow;
    bool closedByCloseMessage;
  };
  const Case cases[] = {
      {"OnClose allows", true, true, true},
      {"OnClose refuses", true, false, false},
      {"no OnClose", false, false, true},
  };
  for (const Case& c : cases) {
    int asked = 0;
    bool aliveAfterCloseMessage = false;
    winui::Options opts = basicOptions();
    if (c.hasOnClose) {
      opts.OnClose = [&] {
        ++asked;
        return c.allow;
      };
    }
    RunWindow(std::move(opts), [&](Shown s) {
      PostMessageW(s.hwnd, WM_CLOSE, 0, 0);
      // Runs only when the window survived the close message.
      s.window.Do([&aliveAfterCloseMessage, &window = s.window, hwnd = s.hwnd] {
        aliveAfterCloseMessage = IsWindow(hwnd) != FALSE;
        window.Close();
      });
    });
    EXPECT_EQ(asked, c.hasOnClose ? 1 : 0) << c.name;
    EXPECT_EQ(aliveAfterCloseMessage, !c.closedByCloseMessage) << c.name;
  }
}

TEST(WindowPaint, FirstPaintRunsOnceAndEveryPaintCountsAFrame) {
  int firstPaints = 0;
  int paints = 0;
  std::shared_ptr<winui::Window> window;
  winui::Options opts = basicOptions();
  opts.OnFirstPaint = [&] { ++firstPaints; };
  opts.OnPaint = [&](winui::Canvas&) {
    if (++paints < 5) {
      window->Invalidate();
    } else {
      window->Close();
    }
  };
  auto made = winui::Window::New(std::move(opts));
  ASSERT_TRUE(made.has_value());
  window = *made;
  EXPECT_FALSE(window->Run());
  EXPECT_EQ(firstPaints, 1);
  EXPECT_EQ(paints, 5);
  EXPECT_EQ(window->Frames(), 5u);  // the frames shown are the paints made
}

TEST(WindowPaint, AMinimisedWindowCountsNoFrames) {
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  RunWindow(basicOptions(), [&](Shown s) {
    ShowWindow(s.hwnd, SW_MINIMIZE);
    before = s.window.Frames();
    InvalidateRect(s.hwnd, nullptr, FALSE);
    UpdateWindow(s.hwnd);
    after = s.window.Frames();
    s.window.Close();
  });
  EXPECT_EQ(after, before);
}

// What Windows sends when the window's monitor, or its DPI, changes.
void dpiChange(HWND hwnd, unsigned dpi) {
  RECT suggested{};
  GetWindowRect(hwnd, &suggested);
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Moved to a monitor of twice the DPI, the window draws the same layout twice as large: its
// client area doubles, the paint still sees the layout's size and draws at doubled positions, and
// mouse positions come back in layout pixels, rounded down also left of the client area. At 125 %
// a device pixel on an edge that was rounded down still lands in the layout pixel drawn there.
// Back at 96 DPI all is as before.
TEST(WindowDpi, ADpiChangeRedrawsTheLayoutAtTheMonitorsScale) {
  const winui::Color white = winui::RGB(255, 255, 255);
  std::vector<int> layoutWidths;
  std::vector<winui::MouseEvent> presses;
  RECT doubled{};
  RECT restored{};
  screenshot::Picture picture;
  winui::Options opts = basicOptions();
  opts.OnPaint = [&](winui::Canvas& canvas) {
    layoutWidths.push_back(canvas.W);
    canvas.Fill({10, 10, 20, 20}, white);
  };
  opts.OnMouse = [&](const winui::MouseEvent& e) {
    if (e.Kind == winui::MouseDown) presses.push_back(e);
  };
  const auto press = [](HWND hwnd, int x, int y) {
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, point(x, y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, point(x, y));
  };
  RunWindow(std::move(opts), [&](Shown s) {
    dpiChange(s.hwnd, 192);
    GetClientRect(s.hwnd, &doubled);
    picture = screenshot::Capture(s.hwnd);
    press(s.hwnd, 101, 61);
    press(s.hwnd, -3, -1);
    dpiChange(s.hwnd, 120);
    press(s.hwnd, 26, 26);  // layout 21 starts at 26.25, drawn from 26
    dpiChange(s.hwnd, 96);
    GetClientRect(s.hwnd, &restored);
    press(s.hwnd, 101, 61);
    s.window.Close();
  });
  EXPECT_EQ(doubled.right, 640);
  EXPECT_EQ(doubled.bottom, 400);
  EXPECT_EQ(restored.right, 320);
  EXPECT_EQ(restored.bottom, 200);
  ASSERT_FALSE(layoutWidths.empty());
  for (int width : layoutWidths) EXPECT_EQ(width, 320);
  ASSERT_EQ(picture.W, 640);
  struct Probe {
    int x, y;
    winui::Color want;
  };
  const winui::Color background = winui::RGB(23, 69, 122);
  for (const Probe& p : {Probe{20, 20, white}, Probe{59, 59, white}, Probe{19, 30, background},
                         Probe{60, 30, background}, Probe{30, 60, background}}) {
    EXPECT_EQ(picture.At(p.x, p.y), p.want) << p.x << "," << p.y;
  }
  ASSERT_EQ(presses.size(), 4u);
  EXPECT_EQ(presses[0].X, 50);
  EXPECT_EQ(presses[0].Y, 30);
  EXPECT_EQ(presses[1].X, -2);
  EXPECT_EQ(presses[1].Y, -1);
  EXPECT_EQ(presses[2].X, 21);
  EXPECT_EQ(presses[2].Y, 21);
  EXPECT_EQ(presses[3].X, 101);
  EXPECT_EQ(presses[3].Y, 61);
}

// The width of one of the window's icons (ICON_SMALL: the caption's; ICON_BIG: the task bar's), 0
// when it has none.
int iconWidth(HWND hwnd, WPARAM kind) {
  const auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return static_cast<int>(bitmap.bmWidth);
}

// The program's icon is made at the sizes the caption and the task bar show at the window's DPI,
// when the window opens and again after every change, so the system never scales a smaller one up.
TEST(WindowDpi, ADpiChangeReloadsTheIconsAtTheirSizes) {
  struct Case {
    unsigned dpi;  // 0: as the window opened, at 96 DPI
    int small;
    int big;
  };
  const Case cases[] = {{0, 16, 32}, {120, 20, 40}, {144, 24, 48}, {192, 32, 64}, {96, 16, 32}};
  std::vector<std::pair<int, int>> widths;
  RunWindow(basicOptions(), [&](Shown s) {
    for (const Case& c : cases) {
      if (c.dpi != 0) dpiChange(s.hwnd, c.dpi);
      widths.emplace_back(iconWidth(s.hwnd, ICON_SMALL), iconWidth(s.hwnd, ICON_BIG));
    }
    s.window.Close();
  });
  ASSERT_EQ(widths.size(), std::size(cases));
  for (std::size_t i = 0; i < widths.size(); ++i) {
    EXPECT_EQ(widths[i], std::make_pair(cases[i].small, cases[i].big)) << "at " << cases[i].dpi << " DPI";
  }
}

}  // namespace
