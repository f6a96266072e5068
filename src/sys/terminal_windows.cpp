/*
 * Reads and writes the standard handles, which may be a console, a pipe or a file, each needing
 * its own way to read without overstaying the limit. Impl classifies the handles when it is built,
 * open may then switch the console to key mode, and read picks the matching reader from these
 * fields. The destructor restores the console modes that open saved. Text crosses as UTF-16 at a
 * console and as plain bytes elsewhere.
 */
#include "sys/terminal.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "sys/windows_text.h"

namespace sys {

namespace {

// FILE_TYPE_CHAR alone does not prove a console, since NUL is a character device too;
// GetConsoleMode succeeds just for a real one.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode);
}

// Pipes cannot be waited on, so their input is looked for at this pace.
constexpr auto kPipePoll = std::chrono::milliseconds(20);

}  // namespace

void connectConsole(bool createWhenNone) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  // The parent's console is tried first; the short circuit reaches AllocConsole only when that
  // fails and the caller agreed to a new window.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && !(createWhenNone && AllocConsole())) return;
  // Both the system's standard handles and the C library's streams now lead to the console.
  const auto open = [](const wchar_t* name) {
    // Read access is asked for on the output as well, because GetConsoleMode, on which isConsole
    // rests, needs it.
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
  };
  SetStdHandle(STD_INPUT_HANDLE, open(L"CONIN$"));
  SetStdHandle(STD_OUTPUT_HANDLE, open(L"CONOUT$"));
  SetStdHandle(STD_ERROR_HANDLE, open(L"CONOUT$"));
  std::freopen("CONIN$", "r", stdin);
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

bool stdinIsTerminal() { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }
bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

struct StdConsole::Impl {
  // Members are initialised in the order declared, so both handles must stay above the flags
  // computed from them.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  bool consoleIn = isConsole(in);
  bool consoleOut = isConsole(out);
  // True only once the input mode has really been changed; the destructor restores nothing
  // otherwise.
  bool keys = false;
  DWORD savedIn = 0;
  DWORD savedOut = 0;

  // A console's key presses as the bytes of their characters; other events are dropped.
  std::optional<std::string> readKeys(DWORD waitMs) {
    // Any console event ends this wait, a mouse move or key release too, so the result can be
    // empty before the limit has passed. Callers must take an empty text as "nothing yet".
    if (WaitForSingleObject(in, waitMs) != WAIT_OBJECT_0) return "";
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(in, records, 64, &count)) return std::nullopt;
    std::wstring typed;
    for (DWORD i = 0; i < count; ++i) {
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      // Releases are skipped or each key would count twice, and keys without a character, such as
      // Shift alone, carry 0. The event type is tested first because the other fields mean
      // something only for a key event.
      if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.UnicodeChar != 0) {
        typed += key.uChar.UnicodeChar;
      }
    }
    return detail::narrow(typed);
  }

  // A console in line mode: the line is read only once Enter is among the waiting events, so the
  // read never blocks.
  std::optional<std::string> readConsoleLine(DWORD waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      INPUT_RECORD records[256];
      DWORD count = 0;
      // Peeking leaves the events queued, so ReadConsoleW below still finds the whole line to edit
      // and return.
      if (!PeekConsoleInputW(in, records, 256, &count)) return std::nullopt;
      const bool enter = std::any_of(records, records + count, [](const INPUT_RECORD& record) {
        return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
               record.Event.KeyEvent.uChar.UnicodeChar == L'\r';
      });
      if (enter) {
        wchar_t line[1024];
        DWORD got = 0;
        if (!ReadConsoleW(in, line, 1024, &got, nullptr)) return std::nullopt;
        return detail::narrow(std::wstring_view(line, got));
      }
      // Checked after the look, so a limit of 0 still picks up input that is already there.
      if (std::chrono::steady_clock::now() >= until) return "";
      std::this_thread::sleep_for(kPipePoll);
    }
  }

  std::optional<std::string> readPipe(DWORD waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      DWORD available = 0;
      // Asks only how many bytes are waiting and takes none of them.
      if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;  // writer gone
      // ReadFile on a pipe with bytes waiting returns what is there, so this call does not block.
      if (available > 0) return readFile(available);
      if (std::chrono::steady_clock::now() >= until) return "";
      std::this_thread::sleep_for(kPipePoll);
    }
  }

  // Files and devices such as NUL answer at once.
  std::optional<std::string> readFile(DWORD want) {
    // With 10000 bytes waiting in a pipe, this takes 4096 and leaves 5904 for the next calls.
    std::string buffer(std::min<DWORD>(want, 4096), '\0');
    DWORD got = 0;
    // A successful read of 0 bytes is the end of a file, so it ends the input just as a failure
    // does.
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got == 0) {
      return std::nullopt;
    }
    buffer.resize(got);
    return buffer;
  }
};

StdConsole::StdConsole(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

base::Result<std::unique_ptr<StdConsole>> StdConsole::open(bool keys) {
  auto impl = std::make_unique<Impl>();
  if (keys && impl->consoleIn) {
    // Kept unmodified for the destructor; the new mode is derived from it so that unrelated flags
    // survive.
    GetConsoleMode(impl->in, &impl->savedIn);
    const DWORD mode =
        impl->savedIn & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    if (!SetConsoleMode(impl->in, mode)) {
      return base::fail(base::errors::New("console: " + detail::systemErrorText(GetLastError())));
    }
    impl->keys = true;
    if (impl->consoleOut && GetConsoleMode(impl->out, &impl->savedOut)) {
      // The result is not checked: a console that refuses escape sequences does not keep open from
      // succeeding.
      SetConsoleMode(impl->out, impl->savedOut | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
  return std::unique_ptr<StdConsole>(new StdConsole(std::move(impl)));
}

StdConsole::~StdConsole() {
  if (!impl_->keys) return;
  SetConsoleMode(impl_->in, impl_->savedIn);
  // 0 means that the output mode was never read, so there is nothing to put back.
  if (impl_->savedOut) SetConsoleMode(impl_->out, impl_->savedOut);
}

std::optional<std::string> StdConsole::read(std::chrono::milliseconds limit) {
  const auto waitMs = static_cast<DWORD>(limit.count());
  // The console test comes first because a console needs event-based readers; key mode then
  // decides between single presses and whole lines.
  if (impl_->consoleIn) return impl_->keys ? impl_->readKeys(waitMs) : impl_->readConsoleLine(waitMs);
  if (GetFileType(impl_->in) == FILE_TYPE_PIPE) return impl_->readPipe(waitMs);
  // The limit plays no part here, as a file has its data or its end ready.
  return impl_->readFile(4096);
}

void StdConsole::write(std::string_view text) {
  if (impl_->consoleOut) {
    // The console takes UTF-16 whatever its code page.
    const std::wstring wide = detail::widen(text);
    DWORD put = 0;
    WriteConsoleW(impl_->out, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD put = 0;
    if (!WriteFile(impl_->out, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) || put == 0) return;
    // WriteFile may accept fewer bytes than offered; the rest goes out in the next round.
    text.remove_prefix(put);
  }
}

}  // namespace sys
