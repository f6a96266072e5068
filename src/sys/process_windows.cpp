// Child processes on Windows: CreateProcessW with an explicit list of the handles the child may
// inherit, so pipes and sockets of other threads never leak into it. The process handle is kept
// until destruction, so waiting and killing from any thread never meets a reused process id.
#include "sys/windows_text.h"

#include <algorithm>
#include <mutex>

#include "base/format.h"
#include "sys/process.h"

namespace sys {

using detail::narrow;
using detail::systemErrorText;
using detail::widen;

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// One argument as the C runtime's parser reads it back: quotes only when needed, backslashes
// doubled only where they precede a quote.
void appendQuoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring commandLine(const ProcessOptions& options) {
  std::wstring line;
  appendQuoted(line, widen(options.exe));
  for (const auto& arg : options.args) {
    line += L' ';
    appendQuoted(line, widen(arg));
  }
  return line;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The inherited environment block without the removed variables, the extra ones replacing or
// adding to it. Names compare without case, as Windows does.
std::wstring environmentBlock(const ProcessOptions& options) {
  std::vector<std::pair<std::wstring, std::wstring>> extras;
  for (const auto& [name, value] : options.extraEnv) extras.emplace_back(widen(name), widen(value));
  std::vector<std::wstring> removed;
  for (const std::string& name : options.removedEnv) removed.push_back(widen(name));
  std::wstring block;
  if (wchar_t* inherited = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = inherited; *entry; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Entries such as "=C:=C:\games" start with '='; their name runs to the second one.
      const auto name = text.substr(0, text.find(L'=', 1));
      const bool dropped =
          std::any_of(extras.begin(), extras.end(), [&](const auto& e) { return sameName(e.first, name); }) ||
          std::any_of(removed.begin(), removed.end(), [&](const auto& r) { return sameName(r, name); });
      if (!dropped) block.append(text).push_back(L'\0');
    }
    FreeEnvironmentStringsW(inherited);
  }
  for (const auto& [name, value] : extras) block.append(name).append(L"=").append(value).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The attribute list that restricts inheritance to `handles`.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialised_ = true;
    ok_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  ~InheritList() {
    if (initialised_) DeleteProcThreadAttributeList(get());
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;  // must outlive the list
  std::vector<unsigned char> storage_;
  bool initialised_ = false;
  bool ok_ = false;
};

// A pipe whose child end is inheritable and whose parent end is not.
bool makePipe(Handle& parentEnd, Handle& childEnd, bool childReads) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
  parentEnd = Handle(childReads ? writeEnd : readEnd);
  childEnd = Handle(childReads ? readEnd : writeEnd);
  return SetHandleInformation(parentEnd.get(), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

}  // namespace

struct Process::Impl {
  ~Impl() {
    if (!process) return;
    if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
    }
  }

  Handle process;
  DWORD pid = 0;
  Handle stdinWrite;
  Handle stdoutRead;
  std::mutex readMu;
  bool readStopped = false;  // guarded by readMu
  HANDLE reader = nullptr;   // guarded by readMu: the thread inside ReadFile, for CancelSynchronousIo
};

base::Result<std::unique_ptr<Process>> Process::start(const ProcessOptions& options) {
  const auto failed = [&](std::string_view call) {
    return base::fail(base::Errorf("start %s: %s%s", options.exe, call, systemErrorText(GetLastError())));
  };
  auto impl = std::make_unique<Impl>();

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, nullptr));
  if (!null) return failed("open NUL: ");
  Handle childStdin;
  Handle childStdout;
  if (options.pipeStdin && !makePipe(impl->stdinWrite, childStdin, true)) return failed("pipe: ");
  if (options.pipeStdout && !makePipe(impl->stdoutRead, childStdout, false)) return failed("pipe: ");

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = childStdin ? childStdin.get() : null.get();
  startup.StartupInfo.hStdOutput = childStdout ? childStdout.get() : null.get();
  startup.StartupInfo.hStdError = null.get();
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (options.hideWindow) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  std::vector<HANDLE> inherited{null.get()};
  if (childStdin) inherited.push_back(childStdin.get());
  if (childStdout) inherited.push_back(childStdout.get());
  InheritList inheritList(std::move(inherited));
  if (!inheritList.ok()) return failed("handle list: ");
  startup.lpAttributeList = inheritList.get();

  const std::wstring exe = widen(options.exe);
  std::wstring line = commandLine(options);
  std::wstring environment = environmentBlock(options);
  const std::wstring workDir = widen(options.workDir);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      workDir.empty() ? nullptr : workDir.c_str(), &startup.StartupInfo, &info)) {
    return failed("");
  }
  CloseHandle(info.hThread);
  impl->process = Handle(info.hProcess);
  impl->pid = info.dwProcessId;
  return std::make_unique<Process>(std::move(impl));
}

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::~Process() = default;

base::Error Process::writeStdin(std::string_view data) {
  if (!impl_->stdinWrite) return base::errors::New("write to child's stdin: no pipe");
  while (!data.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    if (!WriteFile(impl_->stdinWrite.get(), data.data(), chunk, &written, nullptr)) {
      return base::Errorf("write to child's stdin: %s", systemErrorText(GetLastError()));
    }
    data.remove_prefix(written);
  }
  return {};
}

void Process::closeStdin() { impl_->stdinWrite.reset(); }

base::Result<std::size_t> Process::readStdout(std::span<char> buffer) {
  if (!impl_->stdoutRead) return base::fail(base::errors::New("read child's stdout: no pipe"));
  const HANDLE pipe = impl_->stdoutRead.get();
  {
    std::lock_guard lock(impl_->readMu);
    if (impl_->readStopped) {
      // Stopped: only what the pipe holds already, so the read below cannot block.
      DWORD available = 0;
      if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return 0;
    } else {
      impl_->reader = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
    }
  }
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  const bool ok = ReadFile(pipe, buffer.data(), chunk, &got, nullptr);
  const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
  {
    std::lock_guard lock(impl_->readMu);
    if (impl_->reader) CloseHandle(impl_->reader);
    impl_->reader = nullptr;
  }
  if (ok) return std::size_t{got};
  // Every writer has gone, or stopReading() cancelled the wait: end of output.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_OPERATION_ABORTED) return 0;
  return base::fail(base::Errorf("read child's stdout: %s", systemErrorText(code)));
}

void Process::stopReading() {
  std::unique_lock lock(impl_->readMu);
  impl_->readStopped = true;
  // Closing the handle would not wake a blocked ReadFile. The reader may also be just about to
  // enter it, where a cancel finds nothing: try again until it has left.
  while (impl_->reader) {
    CancelSynchronousIo(impl_->reader);
    lock.unlock();
    Sleep(1);
    lock.lock();
  }
}

int Process::pid() const { return static_cast<int>(impl_->pid); }

// The exit code 1 marks a killed child, as Go does on Windows.
void Process::kill() { TerminateProcess(impl_->process.get(), 1); }

std::optional<int> Process::waitFor(std::chrono::steady_clock::duration limit) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(limit, std::chrono::steady_clock::duration::zero()));
  const auto timeout = static_cast<DWORD>(std::min<long long>(ms.count(), INFINITE - 1));
  if (WaitForSingleObject(impl_->process.get(), timeout) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(impl_->process.get(), &code);
  return static_cast<int>(code);
}

int Process::wait() {
  WaitForSingleObject(impl_->process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(impl_->process.get(), &code);
  return static_cast<int>(code);
}

base::Result<std::string> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return base::fail(base::Errorf("executable path: %s", systemErrorText(GetLastError())));
    if (length < path.size()) {
      path.resize(length);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace sys
