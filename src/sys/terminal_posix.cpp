/*
 * Puts a terminal's input into key mode and back, and moves raw bytes between the program and its
 * standard descriptors. open saves the terminal's settings before changing them, and the
 * destructor puts them back if any were saved. read asks poll first and touches the descriptor
 * only when there is something to report, so the caller's limit bounds the wait.
 */
#include "sys/terminal.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "base/format.h"

namespace sys {

void connectConsole(bool) {}

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

struct StdConsole::Impl {
  std::optional<termios> saved;  // the terminal's mode before key mode
};

StdConsole::StdConsole(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

base::Result<std::unique_ptr<StdConsole>> StdConsole::open(bool keys) {
  auto impl = std::make_unique<Impl>();
  if (keys && stdinIsTerminal()) {
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) {
      return base::fail(base::errors::New(base::Sprintf("terminal: %s", std::strerror(errno))));
    }
    impl->saved = mode;
    // Output processing stays on, so "\n" still starts a new line.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Without ICRNL, Enter stays "\r" rather than becoming "\n"; without IXON, Ctrl-S and Ctrl-Q
    // arrive as bytes instead of pausing the output.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    // One byte is enough for a read to return, with no timer of its own; the time limit comes from
    // poll.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
      return base::fail(base::errors::New(base::Sprintf("terminal: %s", std::strerror(errno))));
    }
  }
  return std::unique_ptr<StdConsole>(new StdConsole(std::move(impl)));
}

StdConsole::~StdConsole() {
  if (impl_->saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &*impl_->saved);
}

std::optional<std::string> StdConsole::read(std::chrono::milliseconds limit) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&input, 1, static_cast<int>(limit.count()));
  // A signal that cuts the wait short counts as "nothing yet", because nullopt would tell the
  // caller that input has ended.
  if (ready < 0) return errno == EINTR ? std::optional<std::string>("") : std::nullopt;
  if (ready == 0) return "";
  char buffer[4096];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return "";
  if (got <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

void StdConsole::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // nobody reads any more; the screen is only for show
    // The system may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace sys
