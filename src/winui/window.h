// One custom-drawn top-level window: its message loop, a task queue that any thread can feed, a
// frame timer and double-buffered painting through a Canvas. The layout has a fixed size in its own
// pixels; the window draws it larger on monitors of a higher DPI, so text stays sharp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "winui/canvas.h"
#include "winui/geometry.h"
#include "winui/win32.h"

namespace winui {

enum MouseKind : int { MouseMove = 0, MouseDown = 1, MouseUp = 2 };

// Layout coordinates (client pixels divided by the window's scale); negative left of or above the
// client area while the mouse is captured.
struct MouseEvent {
  MouseKind Kind = MouseMove;
  int X = 0;
  int Y = 0;
};

struct Options {
  std::string Title;
  int Width = 0;  // client area in layout pixels; the window scales it to the monitor's DPI
  int Height = 0;
  Color Background;                      // painted over the whole client area before every paint
  std::function<void(Canvas&)> OnPaint;  // required
  std::function<void(const MouseEvent&)> OnMouse;
  std::function<void(std::chrono::steady_clock::time_point)> OnTick;  // every frame-timer tick
  std::function<void(int)> OnKey;      // virtual-key code of a key press, repeats left out
  std::function<bool()> OnClose;       // asked when the user closes the window; true lets it close
  std::function<void()> OnFirstPaint;  // once, after the first frame reached the screen
};

// Where the window goes: centred on the work area of its monitor with a caption when its outer
// size fits the monitor, otherwise a borderless window covering the whole monitor.
struct Placement {
  DWORD Style = 0;
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
  auto operator<=>(const Placement&) const = default;
};

// The style of a window that fits the screen: a caption, no sizing border, no maximise box.
inline constexpr DWORD CaptionStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// `monitor` is the whole monitor, `work` the part of it that the task bar leaves free.
Placement PlaceWindow(Rect monitor, Rect work, int outerW, int outerH);

// The factor by which the window draws its clientW × clientH layout on a monitor of this DPI: the
// DPI over 96 down to a step of 0.25, lowered step by step until the whole window (the frame adds
// frameW × frameH) fits the work area, and never below 1.
double ChooseScale(unsigned dpi, int clientW, int clientH, int frameW, int frameH, Rect work);

class Window {
 public:
  // Checks the options; nothing is shown until Run.
  static base::Result<std::shared_ptr<Window>> New(Options opts);

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Creates the window and runs its message loop on the calling thread until the window is
  // destroyed, then frees every drawing resource.
  base::Error Run();

  // The calls below may come from any thread, also before Run.

  // Runs the task on the window's thread; dropped once the window is destroyed.
  void Do(std::function<void()> task);
  void Invalidate();
  // The frame-timer interval; zero stops the timer.
  void SetAnimation(std::chrono::nanoseconds interval);
  // Destroys the window without asking OnClose.
  void Close();
  std::uint64_t Frames();

 private:
  explicit Window(Options opts);

  static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  base::Error create();
  void attach(HWND hwnd);
  void onDestroy();
  void runQueue();
  void syncTimer();
  void invalidate();
  void paint();
  void mouse(MouseKind kind, LPARAM lParam);
  // Sizes and places the window for a monitor and its DPI; near `suggested` (the place Windows
  // proposes when the DPI changes), else centred.
  void fit(HMONITOR monitor, unsigned dpi, const RECT* suggested);
  // Gives the window the program's icon at the sizes the caption and the task bar show at a DPI.
  void loadIcons(unsigned dpi);
  void releaseBack();
  void release();

  const Options opts_;
  HWND hwnd_ = nullptr;
  std::mutex mu_;
  std::vector<std::function<void()>> queue_;
  unsigned animMs_ = 0;
  unsigned timerMs_ = 0;  // window thread only
  bool closed_ = false;
  bool painted_ = false;
  Canvas canvas_;  // window thread only, like the off-screen bitmap below
  HDC backDC_ = nullptr;
  HBITMAP backBmp_ = nullptr;
  int backW_ = 0;
  int backH_ = 0;
  double scale_ = 1;           // window thread only: device pixels per layout pixel
  HICON smallIcon_ = nullptr;  // window thread only, like the big one
  HICON bigIcon_ = nullptr;
  std::uint64_t frames_ = 0;
};

}  // namespace winui
