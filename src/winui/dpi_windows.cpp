/*
 * Finds the DPI calls of newer Windows in user32.dll by name and gives each a fallback made of
 * older calls. DeclareDpiAware has to run before the first window, since the values the other
 * functions get depend on the awareness it sets. Those functions keep their pointer in a local
 * static, so each name is looked up once.
 */
#include "winui/dpi.h"

#include <mutex>

namespace winui {

namespace {

// Declared here rather than taken from the headers: older systems lack them, so they are looked
// up by name.
using DpiContext = HANDLE;
const auto PerMonitorAwareV2 = reinterpret_cast<DpiContext>(static_cast<LONG_PTR>(-4));

using SetContextFunc = BOOL(WINAPI*)(DpiContext);
using DpiForWindowFunc = UINT(WINAPI*)(HWND);
using AdjustForDpiFunc = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using MetricForDpiFunc = int(WINAPI*)(int, UINT);

template <typename Func>
Func fromUser32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // A name that user32 does not export gives null, which passes through both casts, so callers
  // test the pointer first.
  return reinterpret_cast<Func>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

unsigned systemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : BaseDpi;
}

}  // namespace

void DeclareDpiAware() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (auto setContext = fromUser32<SetContextFunc>("SetProcessDpiAwarenessContext")) {
      if (setContext(PerMonitorAwareV2)) return;
      // Read right after the refused call, before another call can replace the code.
      if (GetLastError() == ERROR_ACCESS_DENIED) return;  // already declared, by the manifest
    }
    SetProcessDPIAware();
  });
}

unsigned DpiOf(HWND hwnd) {
  static const auto dpiForWindow = fromUser32<DpiForWindowFunc>("GetDpiForWindow");
  const UINT dpi = dpiForWindow != nullptr ? dpiForWindow(hwnd) : 0;
  return dpi > 0 ? dpi : systemDpi();
}

// The fallback scales with rounding: 16 pixels at a system DPI of 96 become 24 at 144.
int MetricAt(int index, unsigned dpi) {
  static const auto metricForDpi = fromUser32<MetricForDpiFunc>("GetSystemMetricsForDpi");
  if (metricForDpi != nullptr) return metricForDpi(index, dpi);
  // Older systems have the system's DPI for every window.
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(systemDpi()));
}

// Grows an empty client rectangle by the frame, so left and top turn negative: -8, -31, 8, 8 gives
// 16 by 39.
FrameExtent FrameAt(DWORD style, DWORD exStyle, unsigned dpi) {
  static const auto adjustForDpi = fromUser32<AdjustForDpiFunc>("AdjustWindowRectExForDpi");
  RECT outer{0, 0, 0, 0};
  if (adjustForDpi == nullptr || !adjustForDpi(&outer, style, FALSE, exStyle, dpi)) {
    outer = RECT{0, 0, 0, 0};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  }
  return FrameExtent{static_cast<int>(outer.right - outer.left), static_cast<int>(outer.bottom - outer.top)};
}

}  // namespace winui
