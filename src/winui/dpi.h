// Pixel density: the process tells Windows it draws at each monitor's own resolution, so Windows
// never stretches the window as a bitmap, and the window asks each monitor for its DPI. Every call
// is bound by name, so the program still starts on systems older than the calls.
#pragma once

#include "winui/geometry.h"
#include "winui/win32.h"

namespace winui {

// The DPI at which Windows draws a window unscaled.
inline constexpr unsigned BaseDpi = 96;

// Declares the process DPI aware: per monitor (version 2) where the system has it, else for the
// system's DPI, as the manifest does. The manifest already does this where it is read; then the
// calls are refused and change nothing. Once per process, before the first window.
void DeclareDpiAware();

// The DPI of the monitor the window is on; the system's DPI where windows have none of their own.
unsigned DpiOf(HWND hwnd);

// A system metric (an index of GetSystemMetrics) at a DPI, such as the size of the caption's
// icon.
int MetricAt(int index, unsigned dpi);

// The width and height that the frame of a window of these styles adds to its client area at a
// DPI.
struct FrameExtent {
  int W = 0;
  int H = 0;
};
FrameExtent FrameAt(DWORD style, DWORD exStyle, unsigned dpi);

// A Windows rectangle as left, top, width and height.
constexpr Rect FromWin(const RECT& r) noexcept {
  return Rect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
              static_cast<int>(r.bottom - r.top)};
}

}  // namespace winui
