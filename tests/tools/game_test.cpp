// The stand-in game and services as the launcher's tests and the demo use them: real child
// processes, real loopback services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "network/forward.h"
#include "publication/config.h"
#include "support/child_output.h"
#include "support/tcp_services.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one run of the game leaves behind: exit status, console output and the report file's text.
// The status starts at -1, which none of the tests expects.
struct GameRun {
  int status = -1;
  std::string output;
  std::string report;
};

// Runs the game to its end and gathers the result. A report is required of every run, the failing
// ones included, so a missing file fails the test.
GameRun runGame(const support::TempDir& dir, const std::string& lintwaxPath, const std::string& exe = TAVURO_GAME_EXE) {
  const std::string reportPath = dir.file("report.txt");
  sys::ProcessOptions options;
  options.exe = exe;
  // An empty path leaves the variable unset, and the game then has to find the file on its own.
  if (!lintwaxPath.empty()) options.extraEnv.emplace_back("TAVURO_GAME_LINTWAX", lintwaxPath);
  options.extraEnv.emplace_back("TAVURO_GAME_REPORT", reportPath);
  const auto child = support::runChild(options);
  EXPECT_EQ(child.startError, "");
  auto report = base::readFile(reportPath);
  EXPECT_TRUE(report) << report.error().message();
  std::error_code ignored;
  // Removed so that a later run in the same folder cannot pass on an old report. A file that is
  // not there is no problem, hence the ignored error.
  std::filesystem::remove(base::fsPath(reportPath), ignored);
  return {child.status, child.output, report.value_or("")};
}

std::string lintwaxText(const launcher::Lintwax& lintwax) { return base::json::encode(lintwax); }

TEST(StandInGame, ReachesEveryPortOfTheLaunchersPatchFile) {
  support::TempDir dir;
  auto first = support::TcpService::echo();
  auto second = support::TcpService::echo();
  ASSERT_TRUE(first && second);
  const int a = (*first)->port();
  const int b = (*second)->port();
  // What the launcher writes: two server ports and a web address, sent to two local services.
  const std::string path = dir.file("lintwax.json");
  // The last list sends private addresses to local ports: 8080 and 20203 both go to a, 10303 goes
  // to b. Three targets thus come down to two distinct ports, which is the "2 de 2" expected
  // below.
  ASSERT_FALSE(launcher::writeLocalLintwax(path, {{"http://site/", "http://100.64.0.1:8080/ranking"}},
                                           {{10303, 10303, "100.64.0.1"}, {20203, 20203, "100.64.0.1"}},
                                           {{"100.64.0.1:8080", a}, {"100.64.0.1:10303", b}, {"100.64.0.1:20203", a}}));

  const GameRun run = runGame(dir, path);
  EXPECT_EQ(run.status, 0) << run.output;
  // The game lists ports in ascending order, but the system hands them out in any order, so min
  // and max put the lines in place.
  const std::string expected = base::Sprintf("porta 127.0.0.1:%d ok\nporta 127.0.0.1:%d ok\n2 de 2 porta(s) ok\n",
                                             std::min(a, b), std::max(a, b));
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.report, expected);
  // One connection per distinct port, however many entries lead there.
  EXPECT_EQ((*first)->acceptedCount(), 1);
  EXPECT_EQ((*second)->acceptedCount(), 1);
}

TEST(StandInGame, FailsWhenAnyPortFailsOrThereIsNone) {
  support::TempDir dir;
  auto echo = support::TcpService::echo();
  auto wrong = support::TcpService::fixedReply("olá\n");
  const auto refused = support::refusedPort();
  ASSERT_TRUE(echo && wrong && refused);
  const int good = (*echo)->port();

  struct Case {
    std::string name;
    launcher::Lintwax lintwax;
    // The port whose failure line is looked for; the good port must still be reported as ok beside
    // it.
    int badPort;  // 0: no port at all
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"refused",
       {{{"u", base::Sprintf("http://127.0.0.1:%d/", good)}}, {{1, *refused, "127.0.0.1"}}},
       *refused,
       "connection refused"},
      {"wrong answer",
       {{}, {{1, good, "localhost"}, {2, (*wrong)->port(), "127.0.0.1"}}},
       (*wrong)->port(),
       base::Sprintf("resposta \"olá\\n\", esperava \"kelvaran %d\\n\"", (*wrong)->port())},
      // Targets left in the private network are not the launcher's ports.
      {"nothing local", {{{"u", "http://100.64.0.1:8080/"}}, {{1, 10303, "100.64.0.1"}}}, 0, "nenhuma porta local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GameRun run = runGame(dir, dir.write("lintwax.json", lintwaxText(c.lintwax)));
    EXPECT_EQ(run.status, 1) << run.output;
    // The report must match the console output on failure as well, because whoever started the
    // game may only have the file.
    EXPECT_EQ(run.report, run.output);
    if (c.badPort == 0) {
      EXPECT_THAT(run.output, StartsWith(c.problem)) << run.output;
      continue;
    }
    EXPECT_THAT(run.output, HasSubstr(base::Sprintf("porta 127.0.0.1:%d ok\n", good)));
    EXPECT_THAT(run.output, HasSubstr(base::Sprintf("porta 127.0.0.1:%d falhou: ", c.badPort)));
    EXPECT_THAT(run.output, HasSubstr(c.problem));
    EXPECT_THAT(run.output, HasSubstr("1 de 2 porta(s) ok\n"));
  }
}

TEST(StandInGame, AMissingOrBrokenPatchFileIsStatusTwo) {
  support::TempDir dir;
  // One path has no file, the other holds JSON that breaks off inside an array. Status 2 sets an
  // unreadable patch file apart from ports that fail, which give 1.
  for (const std::string& path : {dir.file("missing.json"), dir.write("broken.json", "{\"UrlRewrites\": [")}) {
    SCOPED_TRACE(path);
    const GameRun run = runGame(dir, path);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.report, StartsWith("lintwax.json: "));
  }
}

// Started by the launcher it gets no variable: the file beside the executable is the one.
TEST(StandInGame, ReadsThePatchFileBesideItself) {
  support::TempDir dir;
  auto echo = support::TcpService::echo();
  ASSERT_TRUE(echo);
  const std::string game = dir.file("Kelvaran.exe");
  // The executable is copied because the game looks in its own folder; the patch file can then lie
  // in the temporary folder and must be named lintwax.json.
  std::filesystem::copy_file(base::fsPath(TAVURO_GAME_EXE), base::fsPath(game));
  dir.write("lintwax.json", lintwaxText({{}, {{1, (*echo)->port(), "127.0.0.1"}}}));
  const GameRun run = runGame(dir, "", game);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ((*echo)->acceptedCount(), 1);
}

TEST(StandInServices, EchoForTheGameUntilKilled) {
  support::TempDir dir;
  std::vector<std::string> ports;
  for (int i = 0; i < 2; ++i) {
    const auto port = support::refusedPort();
    ASSERT_TRUE(port);
    ports.push_back(std::to_string(*port));
  }
  sys::ProcessOptions options;
  options.exe = TAVURO_SERVICES_EXE;
  options.args = ports;
  options.pipeStdout = true;
  options.hideWindow = true;
  auto services = sys::Process::start(options);
  ASSERT_TRUE(services) << services.error().message();
  // Ready once it has said so for every port.
  std::string said;
  std::array<char, 256> buffer;
  // A pipe read may end in the middle of a line or hold several, so the text is collected and
  // searched as a whole. A read of 0 bytes means the child has ended, and the assertion stops the
  // loop then.
  while (said.find("ouvindo 127.0.0.1:" + ports[1]) == std::string::npos) {
    auto got = (*services)->readStdout(buffer);
    ASSERT_TRUE(got && *got > 0) << said;
    said.append(buffer.data(), *got);
  }
  // Waiting for the second port is enough only because the ports are announced in the order given.
  EXPECT_THAT(said, HasSubstr("ouvindo 127.0.0.1:" + ports[0]));

  launcher::Lintwax lintwax;
  for (const auto& port : ports) lintwax.PortRewrites.push_back({1, std::stoi(port), "127.0.0.1"});
  const GameRun run = runGame(dir, dir.write("lintwax.json", lintwaxText(lintwax)));
  EXPECT_EQ(run.status, 0) << run.output;
  // Each connection is told of once it has ended.
  for (const auto& port : ports) {
    // Keeps adding to the same text, since an earlier read may already have brought this port's
    // line along with another one.
    while (said.find("127.0.0.1:" + port + ": eco de ") == std::string::npos) {
      auto got = (*services)->readStdout(buffer);
      ASSERT_TRUE(got && *got > 0) << said;
      said.append(buffer.data(), *got);
    }
  }

  (*services)->kill();
  // The services run until they are killed, so the status must not look like a normal end.
  EXPECT_NE((*services)->wait(), 0);
}

TEST(StandInServices, RefusesABadCommandLineOrATakenPort) {
  auto taken = support::TcpService::echo();
  ASSERT_TRUE(taken);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // No port, "80x" with trailing letters and port 0 are command line errors with status 2. A port
  // that another listener holds is a valid argument that fails later, with status 1.
  for (const Case& c : {Case{{}, 2}, Case{{"80x"}, 2}, Case{{"0"}, 2}, Case{{std::to_string((*taken)->port())}, 1}}) {
    // The first case has no arguments, so args[0] may not be read for it.
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    sys::ProcessOptions options;
    options.exe = TAVURO_SERVICES_EXE;
    options.args = c.args;
    EXPECT_EQ(support::runChild(options).status, c.status);
  }
}

}  // namespace
