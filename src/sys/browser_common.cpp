#include <thread>

#include "sys/browser.h"
#include "sys/process.h"

namespace sys {

base::Error openInBrowser(const std::string& url) {
  BrowserCommand command = browserCommand(url);
  ProcessOptions options;
  options.exe = std::move(command.exe);
  options.args = std::move(command.args);
  auto process = Process::start(options);
  if (!process) return process.error();
  // A Process kills its child when destroyed, and the browser must live on: a detached waiter
  // keeps the object until the opener exits, so it is reaped and never killed.
  std::thread([child = std::move(*process)] { child->wait(); }).detach();
  return {};
}

}  // namespace sys
