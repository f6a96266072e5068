// The built launcher and the crash reports, run as child processes the way a player starts them:
// a copy of the executable in a folder of its own.
#ifdef _WIN32
#include "game_key.h"  // first: sets up <windows.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/child_output.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Under Wine a fatal error waits in a message box that no test can press.
const bool kFailuresShowABox = fs::path::preferred_separator == '\\';

bool exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(base::fsPath(path), ignored);
}

std::string readText(const std::string& path) { return base::readFile(path).value_or("<sem arquivo>"); }

// A copy of the launcher alone in a fresh folder, which is its program folder.
class LauncherCopy {
 public:
  LauncherCopy() { fs::copy_file(base::fsPath(TAVURO_LAUNCHER_EXE), base::fsPath(exe())); }

  std::string exe() const { return dir.file("launcher.exe"); }
  std::string log() const { return readText(dir.file("launcher.log")); }

  sys::ProcessOptions options(std::vector<std::string> args) const {
    sys::ProcessOptions options;
    options.exe = exe();
    options.args = std::move(args);
    options.workDir = dir.path();
    return options;
  }
  support::ChildResult run(std::vector<std::string> args) const { return support::runChild(options(std::move(args))); }

  support::TempDir dir;
};

TEST(LauncherRun, CommandLineMistakesAndHelpOpenNothing) {
  LauncherCopy launcher;
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : {Case{{"-help"}, 0}, Case{{"--nada"}, 2}, Case{{"-timeout", "depressa"}, 2}}) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(launcher.run(c.args).status, c.status);
    EXPECT_FALSE(exists(launcher.dir.file("launcher.log")));
    EXPECT_FALSE(exists(launcher.dir.file("tavuro-net")));
  }
}

TEST(LauncherRun, FatalStartErrors) {
  if (kFailuresShowABox) GTEST_SKIP() << "a fatal error waits in a message box";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void(const support::TempDir&)> prepare;
    std::string logged;  // the "ERRO: " line of launcher.log; empty: no log file at all
  };
  const auto nothing = [](const support::TempDir&) {};
  const std::vector<Case> cases = {
      {"-set-registry", {"-set-registry", "/jogo", "-install-to", "/x"}, nothing, ""},
      {"-install-to", {"-install-to", "/x"}, nothing, ""},
      {"state folder", {"-config", "c.json"}, [](const support::TempDir& d) { d.write("tavuro-net", "arquivo"); }, ""},
      {"no tavuro-net.json", {}, nothing, "ERRO: sem -config e sem tavuro-net/tavuro-net.json: open "},
      {"no configUrl",
       {},
       [](const support::TempDir& d) { d.write("tavuro-net/tavuro-net.json", R"({"configUrl": ""})"); },
       "ERRO: tavuro-net.json sem configUrl\n"},
      {"a key that is no text",
       {},
       [](const support::TempDir& d) {
         d.write("tavuro-net/tavuro-net.json", R"({"configUrl": "c.json", "publicKey": 123})");
       },
       "ERRO: chave pública inválida em tavuro-net.json (publicKey): esperava texto\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherCopy launcher;
    c.prepare(launcher.dir);
    EXPECT_EQ(launcher.run(c.args).status, 1);
    if (c.logged.empty()) {
      EXPECT_FALSE(exists(launcher.dir.file("launcher.log")));
    } else {
      EXPECT_THAT(launcher.log(), HasSubstr(c.logged));
    }
  }
}

// Without a terminal the console takes its keys from standard input (on Windows, where the
// launcher is a window program, TAVURO_CONSOLE asks for the console); its end closes the console
// before play, and the launcher stops the engine and ends normally.
TEST(LauncherRun, ClosingBeforePlayEndsNormally) {
  auto server = support::HttpServer::start();
  ASSERT_TRUE(server);
  (*server)->serveBlob("/tavuro.json", "{}");

  LauncherCopy launcher;
  launcher.dir.write("launcher.log", "linha de outra execução\n");
  launcher.dir.write("launcher-crash.log", "relato antigo\n");
  launcher.dir.write("tavuro-net/tavuro-net.json", R"({"configUrl": ")" + (*server)->url("/tavuro.json") + R"("})");

  const std::string hostnameFile = launcher.dir.file("tavuro-net/tailscale/hostname.txt");
  std::string hostname;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto options = launcher.options({});
    options.pipeStdin = true;
    options.pipeStdout = true;
    options.hideWindow = true;
    options.extraEnv = {{"TAVURO_CONSOLE", "1"}};
    auto child = sys::Process::start(options);
    ASSERT_TRUE(child) << child.error().message();
    std::thread reader([&] { support::readAllOutput(**child); });
    // The configuration named by tavuro-net.json is asked for before the window closes.
    const auto asked = [&] { return (*server)->requests().size() > static_cast<std::size_t>(run); };
    for (int i = 0; i < 600 && !asked(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(asked());
    (*child)->closeStdin();
    EXPECT_EQ((*child)->wait(), 0);
    reader.join();
    // One node name for every start.
    if (run == 0) hostname = readText(hostnameFile);
    EXPECT_EQ(readText(hostnameFile), hostname);
  }

  const std::string log = launcher.log();
  EXPECT_THAT(log, Not(HasSubstr("outra execução")));
  EXPECT_THAT(log, HasSubstr("janela fechada antes de Jogar; saindo\n"));
  EXPECT_THAT(log, Not(HasSubstr("ERRO")));
  // gtest's own regular expressions are too simple on Windows.
  const std::string crash = readText(launcher.dir.file("launcher-crash.log"));
  EXPECT_TRUE(std::regex_match(crash, std::regex("relato antigo\n=== início [^\n]* ===\n=== início [^\n]* ===\n")))
      << crash;
  EXPECT_TRUE(std::regex_match(hostname, std::regex("tavuro-android-[0-9a-f]{6}"))) << hostname;
  if (!kFailuresShowABox) {
    EXPECT_EQ(fs::status(base::fsPath(launcher.dir.file("tavuro-net/tailscale"))).permissions() & fs::perms::mask,
              fs::perms::owner_all);
  }
#ifdef _WIN32
  // A start makes sure that the game's registry key names the client folder.
  const auto installDir = launchercmd::testing::readGameValue(L"", L"Install_Dir");
  EXPECT_EQ(installDir.value_or(launchercmd::testing::RegValue{}).text, sys::detail::widen(launcher.dir.path()));
  launchercmd::testing::deleteGameKey();
#endif
}

TEST(CrashReport, GoesToTheCrashLog) {
  struct Case {
    std::string mode;
    std::string report;
  };
  std::vector<Case> cases = {
      {"throw", "erro fatal: exceção não tratada: chave tskey-*** recusada\n"},
      {"terminate", "erro fatal: std::terminate sem exceção\n"},
  };
  if (kFailuresShowABox) cases.push_back({"access-violation", "erro fatal: exceção 0xc0000005 no endereço 0x"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    support::TempDir dir;
    sys::ProcessOptions options;
    options.exe = TAVURO_CRASH_CHILD_EXE;
    options.args = {dir.path(), c.mode};
    EXPECT_NE(support::runChild(options).status, 0);
    const std::string crash = readText(dir.file("launcher-crash.log"));
    EXPECT_THAT(crash, StartsWith("=== início "));
    EXPECT_THAT(crash, HasSubstr(" ===\n" + c.report));
  }
}

}  // namespace
