// Opening for real, with a stand-in xdg-open first on PATH that records what it was given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sys/browser.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tavuro-browser-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const fs::path script = folder_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
  }

  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(folder_);
  }

  // What the stand-in recorded, once it has run.
  std::string recorded() {
    const fs::path out = folder_ / "xdg-open.out";
    for (auto waited = 0ms; !fs::exists(out) && waited < 5s; waited += 20ms) std::this_thread::sleep_for(20ms);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    return text.str();
  }

  fs::path folder_;
  std::string savedPath_;
};

TEST_F(FakeOpener, GetsTheUrlAsOneUntouchedArgument) {
  // Characters a shell would act on must arrive as they are.
  const std::string url = "http://127.0.0.1:8080/a b?x=$HOME&y='q';echo";
  ASSERT_FALSE(sys::openInBrowser(url));
  EXPECT_EQ(recorded(), "1|" + url);
}

}  // namespace
