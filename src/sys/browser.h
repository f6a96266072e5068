// Opening a web address in the user's default browser.
#pragma once

#include <string>
#include <vector>

#include "base/errors.h"

namespace sys {

// The program that opens a URL and its arguments, never a shell command line.
struct BrowserCommand {
  std::string exe;
  std::vector<std::string> args;
};

// Windows: <system folder>\rundll32.exe url.dll,FileProtocolHandler URL; elsewhere: xdg-open URL.
BrowserCommand browserCommand(const std::string& url);

// Starts the browser program and returns without waiting for it; the program is reaped in the
// background. The caller checks that the URL is an http(s) address it means to open.
base::Error openInBrowser(const std::string& url);

}  // namespace sys
