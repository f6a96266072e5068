#include "winui/window.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/format.h"
#include "winui/api.h"
#include "winui/dpi.h"
#include "winui/fonts.h"

namespace winui {

namespace {

constexpr wchar_t className[] = L"TavuroWinUI";
constexpr UINT taskMessage = WM_APP;
constexpr UINT_PTR frameTimer = 1;

// Windows by handle, for the window procedure. Lock order: a window's mutex, then this one.
struct Registry {
  std::mutex mu;
  std::unordered_map<HWND, Window*> windows;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// The window whose CreateWindowExW runs on this thread: its first messages arrive before the
// handle is known. Per thread, so two threads may create windows at once.
thread_local Window* creating = nullptr;

int signedLow(LPARAM value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }
int signedHigh(LPARAM value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFF)); }

}  // namespace

Placement PlaceWindow(Rect monitor, Rect work, int outerW, int outerH) {
  if (outerW < monitor.W && outerH < monitor.H) {
    // A window larger than the work area still stays whole on its monitor.
    const int x = std::clamp(work.X + (work.W - outerW) / 2, monitor.X, monitor.X + monitor.W - outerW);
    const int y = std::clamp(work.Y + (work.H - outerH) / 2, monitor.Y, monitor.Y + monitor.H - outerH);
    return Placement{CaptionStyle, x, y, outerW, outerH};
  }
  return Placement{WS_POPUP, monitor.X, monitor.Y, monitor.W, monitor.H};
}

double ChooseScale(unsigned dpi, int clientW, int clientH, int frameW, int frameH, Rect work) {
  double scale = static_cast<double>(dpi / 24) / 4;  // in quarters: 96 DPI is four
  while (scale > 1 && (Scaled(clientW, scale) + frameW > work.W || Scaled(clientH, scale) + frameH > work.H)) {
    scale -= 0.25;
  }
  return std::max(scale, 1.0);
}

base::Result<std::shared_ptr<Window>> Window::New(Options opts) {
  if (opts.Width < 1 || opts.Height < 1) {
    return base::fail(base::errors::New("winui: Width e Height precisam ser maiores que zero"));
  }
  if (!opts.OnPaint) return base::fail(base::errors::New("winui: OnPaint é obrigatório"));
  // Both settled before any window exists.
  DeclareDpiAware();
  DefaultFace();
  return std::shared_ptr<Window>(new Window(std::move(opts)));
}

Window::Window(Options opts) : opts_(std::move(opts)) {}

Window::~Window() { releaseBack(); }

base::Error Window::Run() {
  if (base::Error err = create()) return err;
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) {
      base::Error err = base::Errorf("winui: GetMessageW: %w", lastError());
      if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
      release();
      return err;
    }
    if (got == 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  release();
  return {};
}

base::Error Window::create() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(0, nullptr, &module)) return base::Errorf("winui: GetModuleHandleEx: %w", lastError());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Window::wndProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = className;
  RegisterClassExW(&wc);  // fails harmlessly when an earlier window registered it

  // Made hidden where Windows puts a new window, which tells the monitor it opens on; sized and
  // placed for that monitor before it is shown.
  creating = this;
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, className, utf16(opts_.Title).c_str(), CaptionStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, opts_.Width, opts_.Height, nullptr, nullptr, module, nullptr);
  const DWORD code = GetLastError();
  creating = nullptr;
  if (hwnd == nullptr) return base::Errorf("winui: CreateWindowExW: %w", systemError(code));

  attach(hwnd);
  const unsigned dpi = DpiOf(hwnd);
  fit(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), dpi, nullptr);
  loadIcons(dpi);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  syncTimer();
  return {};
}

void Window::fit(HMONITOR monitor, unsigned dpi, const RECT* suggested) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) {
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    info.rcMonitor = info.rcWork = screen;
  }
  const FrameExtent frame = FrameAt(CaptionStyle, WS_EX_APPWINDOW, dpi);
  const Rect work = FromWin(info.rcWork);
  scale_ = ChooseScale(dpi, opts_.Width, opts_.Height, frame.W, frame.H, work);
  const int clientW = Scaled(opts_.Width, scale_);
  const int clientH = Scaled(opts_.Height, scale_);
  Placement at = PlaceWindow(FromWin(info.rcMonitor), work, clientW + frame.W, clientH + frame.H);
  if (suggested != nullptr && at.Style == CaptionStyle) {
    at.X = static_cast<int>(suggested->left);
    at.Y = static_cast<int>(suggested->top);
  }

  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
  SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>((style & ~(CaptionStyle | WS_POPUP)) | at.Style));
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
  SetWindowPos(hwnd_, nullptr, at.X, at.Y, at.W, at.H, flags);
  if (at.Style != CaptionStyle) return;
  // The frame Windows really draws may differ from the one computed: the client area is what
  // must come out exact.
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int missingW = clientW - static_cast<int>(client.right);
  const int missingH = clientH - static_cast<int>(client.bottom);
  if (missingW != 0 || missingH != 0) {
    SetWindowPos(hwnd_, nullptr, 0, 0, at.W + missingW, at.H + missingH, flags | SWP_NOMOVE);
  }
}

void Window::loadIcons(unsigned dpi) {
  // Icon group 1 made at exactly these sizes, so the system never scales a smaller image up. A size
  // of some DPI is none the system keeps shared: the window owns its icons and frees the ones it
  // replaces.
  const auto replace = [this, dpi](HICON& kept, WPARAM kind, int widthIndex, int heightIndex) {
    const auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                    MetricAt(widthIndex, dpi), MetricAt(heightIndex, dpi), 0));
    if (icon == nullptr) return;  // a program without an icon
    SendMessageW(hwnd_, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
    if (kept != nullptr) DestroyIcon(kept);
    kept = icon;
  };
  replace(smallIcon_, ICON_SMALL, SM_CXSMICON, SM_CYSMICON);
  replace(bigIcon_, ICON_BIG, SM_CXICON, SM_CYICON);
}

void Window::attach(HWND hwnd) {
  bool post = false;
  {
    std::lock_guard lock(mu_);
    if (hwnd_ != nullptr) return;
    hwnd_ = hwnd;
    {
      std::lock_guard registryLock(registry().mu);  // after mu_
      registry().windows[hwnd] = this;
    }
    post = !queue_.empty();
  }
  // Tasks given before the window existed run now.
  if (post) PostMessageW(hwnd, taskMessage, 0, 0);
}

LRESULT CALLBACK Window::wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* window = nullptr;
  {
    std::lock_guard lock(registry().mu);
    auto it = registry().windows.find(hwnd);
    if (it != registry().windows.end()) window = it->second;
  }
  if (window == nullptr) window = creating;
  if (window == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return window->handle(hwnd, msg, wParam, lParam);
}

LRESULT Window::handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd_ == nullptr) attach(hwnd);
  switch (msg) {
    case WM_DESTROY:
      onDestroy();
      return 0;
    case WM_PAINT:
      paint();
      return 0;
    case WM_CLOSE:
      if (!opts_.OnClose || opts_.OnClose()) DestroyWindow(hwnd);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI, or its DPI changed: redrawn at that monitor's scale.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      fit(MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST), LOWORD(wParam), suggested);
      loadIcons(LOWORD(wParam));
      invalidate();
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painting covers everything
    case WM_KEYDOWN:
      // Bit 30: the key was already down, an auto-repeat.
      if ((lParam & (LPARAM{1} << 30)) == 0 && opts_.OnKey) opts_.OnKey(static_cast<int>(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == frameTimer) {
        if (opts_.OnTick) opts_.OnTick(std::chrono::steady_clock::now());
        invalidate();
      }
      return 0;
    case WM_MOUSEMOVE:
      mouse(MouseMove, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      // Captured until the release, so the release arrives even outside the window.
      SetCapture(hwnd);
      mouse(MouseDown, lParam);
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      mouse(MouseUp, lParam);
      return 0;
    case taskMessage:
      runQueue();
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void Window::mouse(MouseKind kind, LPARAM lParam) {
  if (!opts_.OnMouse) return;
  // In layout pixels as the canvas draws them, also left of and above the client area.
  opts_.OnMouse(MouseEvent{kind, Unscaled(signedLow(lParam), scale_), Unscaled(signedHigh(lParam), scale_)});
}

void Window::onDestroy() {
  std::vector<std::function<void()>> dropped;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(queue_);
    hwnd = hwnd_;
  }
  {
    std::lock_guard lock(registry().mu);
    registry().windows.erase(hwnd);
  }
  timerMs_ = 0;  // the timer died with the window
  PostQuitMessage(0);
  // The dropped tasks are destroyed here, outside every lock.
}

void Window::Do(std::function<void()> task) {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    queue_.push_back(std::move(task));
    hwnd = hwnd_;
  }
  if (hwnd != nullptr) PostMessageW(hwnd, taskMessage, 0, 0);
}

void Window::runQueue() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(queue_);
  }
  for (auto& task : tasks) task();
}

void Window::Invalidate() {
  Do([this] { invalidate(); });
}

void Window::invalidate() {
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Window::SetAnimation(std::chrono::nanoseconds interval) {
  unsigned ms = 0;
  if (interval > std::chrono::nanoseconds::zero()) {
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
    ms = static_cast<unsigned>(std::clamp<std::int64_t>(whole, 1, USER_TIMER_MAXIMUM));
  }
  {
    std::lock_guard lock(mu_);
    animMs_ = ms;
  }
  Do([this] { syncTimer(); });
}

void Window::syncTimer() {
  if (hwnd_ == nullptr) return;
  unsigned wanted = 0;
  {
    std::lock_guard lock(mu_);
    wanted = animMs_;
  }
  if (wanted == timerMs_) return;
  if (timerMs_ != 0) KillTimer(hwnd_, frameTimer);
  if (wanted != 0) SetTimer(hwnd_, frameTimer, wanted, nullptr);
  timerMs_ = wanted;
}

void Window::Close() {
  Do([this] {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  });
}

std::uint64_t Window::Frames() {
  std::lock_guard lock(mu_);
  return frames_;
}

void Window::paint() {
  PAINTSTRUCT ps{};
  HDC screen = BeginPaint(hwnd_, &ps);
  if (screen == nullptr) {
    EndPaint(hwnd_, &ps);
    return;
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int width = static_cast<int>(client.right - client.left);
  const int height = static_cast<int>(client.bottom - client.top);
  if (width <= 0 || height <= 0) {  // minimised
    EndPaint(hwnd_, &ps);
    return;
  }
  if (backBmp_ == nullptr || width != backW_ || height != backH_) {
    releaseBack();
    backDC_ = CreateCompatibleDC(screen);
    backBmp_ = CreateCompatibleBitmap(screen, width, height);
    SelectObject(backDC_, backBmp_);
    backW_ = width;
    backH_ = height;
  }

  canvas_.begin(backDC_, width, height, scale_);
  canvas_.Fill(Rect{0, 0, canvas_.W, canvas_.H}, opts_.Background);
  opts_.OnPaint(canvas_);
  canvas_.end();
  BitBlt(screen, 0, 0, width, height, backDC_, 0, 0, SRCCOPY);

  bool first = false;
  {
    std::lock_guard lock(mu_);
    ++frames_;
    first = !painted_;
    painted_ = true;
  }
  if (first && opts_.OnFirstPaint) opts_.OnFirstPaint();
  EndPaint(hwnd_, &ps);
}

void Window::releaseBack() {
  if (backDC_ != nullptr) DeleteDC(backDC_);
  if (backBmp_ != nullptr) DeleteObject(backBmp_);
  backDC_ = nullptr;
  backBmp_ = nullptr;
  backW_ = 0;
  backH_ = 0;
}

void Window::release() {
  releaseBack();
  canvas_.releaseCache();
  // The window is gone, and with it the last use of its icons.
  for (HICON* icon : {&smallIcon_, &bigIcon_}) {
    if (*icon != nullptr) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

}  // namespace winui
