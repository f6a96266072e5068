/*
 * Checks that the command built to open a URL carries the whole URL as one argument, whether the
 * opener is rundll32 or xdg-open.
 */
#include "sys/browser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The space, quotes and ampersand would break the argument apart if a shell ever read it.
const std::string kUrl = "http://127.0.0.1:8080/ranking?a=1&b=\"two words\"";

TEST(BrowserTest, CommandPassesTheUrlAsOneArgument) {
  const sys::BrowserCommand command = sys::browserCommand(kUrl);
  if (command.exe.ends_with("\\rundll32.exe")) {
    EXPECT_NE(command.exe.find(":\\"), std::string::npos) << "a full path, not a search: " << command.exe;
    EXPECT_EQ(command.args, (std::vector<std::string>{"url.dll,FileProtocolHandler", kUrl}));
  } else {
    EXPECT_TRUE(command.exe.ends_with("xdg-open")) << command.exe;
    EXPECT_EQ(command.args, (std::vector<std::string>{kUrl}));
  }
}

}  // namespace
