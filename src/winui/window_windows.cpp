#include "winui/window.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/format.h"
#include "winui/api.h"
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

Placement PlaceWindow(int screenW, int screenH, int outerW, int outerH) {
  if (outerW < screenW && outerH < screenH) {
    return Placement{CaptionStyle, (screenW - outerW) / 2, (screenH - outerH) / 2, outerW, outerH};
  }
  return Placement{WS_POPUP, 0, 0, screenW, screenH};
}

base::Result<std::shared_ptr<Window>> Window::New(Options opts) {
  if (opts.Width < 1 || opts.Height < 1) {
    return base::fail(base::errors::New("winui: Width e Height precisam ser maiores que zero"));
  }
  if (!opts.OnPaint) return base::fail(base::errors::New("winui: OnPaint é obrigatório"));
  DefaultFace();  // settled before any window exists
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
  HICON icon = LoadIconW(module, MAKEINTRESOURCEW(1));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Window::wndProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);  // fails harmlessly when an earlier window registered it

  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int screenH = GetSystemMetrics(SM_CYSCREEN);
  RECT outer{0, 0, opts_.Width, opts_.Height};
  AdjustWindowRectEx(&outer, CaptionStyle, FALSE, WS_EX_APPWINDOW);
  const Placement at = PlaceWindow(screenW, screenH, static_cast<int>(outer.right - outer.left),
                                   static_cast<int>(outer.bottom - outer.top));

  creating = this;
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, className, utf16(opts_.Title).c_str(), at.Style, at.X, at.Y, at.W, at.H,
                              nullptr, nullptr, module, nullptr);
  const DWORD code = GetLastError();
  creating = nullptr;
  if (hwnd == nullptr) return base::Errorf("winui: CreateWindowExW: %w", systemError(code));

  attach(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  syncTimer();
  return {};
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
  if (opts_.OnMouse) opts_.OnMouse(MouseEvent{kind, signedLow(lParam), signedHigh(lParam)});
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

  canvas_.begin(backDC_, width, height);
  canvas_.Fill(Rect{0, 0, width, height}, opts_.Background);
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
}

}  // namespace winui
