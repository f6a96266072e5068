/*
 * Turns SIGINT into a call of the cancel function, made on an ordinary thread. The constructor
 * opens a pipe, starts the watcher and installs the handler last. The destructor goes the other
 * way round, so the handler is gone before its pipe is.
 */
#include "sys/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace sys {
namespace {

// The handler may only write to a pipe; a thread turns that into the cancellation.
int wakeFds[2] = {-1, -1};
struct sigaction previous;
std::thread watcher;

constexpr char kInterrupted = 'i';
constexpr char kStop = 's';

void onSignal(int) {
  const char byte = kInterrupted;
  [[maybe_unused]] const auto written = ::write(wakeFds[1], &byte, 1);
}

}  // namespace

InterruptGuard::InterruptGuard(base::Context::CancelFunc cancel) {
  // Without a pipe the guard does nothing: SIGINT keeps its handling, and the unjoinable watcher
  // tells the destructor so.
  if (::pipe2(wakeFds, O_CLOEXEC) != 0) return;
  watcher = std::thread([cancel, readFd = wakeFds[0]] {
    char byte = 0;
    while (::read(readFd, &byte, 1) == 1 && byte == kInterrupted) cancel();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous);
}

InterruptGuard::~InterruptGuard() {
  if (!watcher.joinable()) return;
  ::sigaction(SIGINT, &previous, nullptr);
  const char byte = kStop;
  [[maybe_unused]] const auto written = ::write(wakeFds[1], &byte, 1);
  watcher.join();
  ::close(wakeFds[0]);
  ::close(wakeFds[1]);
  wakeFds[0] = wakeFds[1] = -1;
}

}  // namespace sys
