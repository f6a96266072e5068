// The console over in-process input and output, and the real program over pipes.
#include "launcherui/console.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <string>
#include <vector>

#include "launcherui/engine_fixture.h"
#include "sys/process.h"

namespace launcherui {
namespace {

using namespace testing;

// Stands in for standard input: what the test types, then its end.
class Keyboard {
 public:
  void type(std::string_view text) {
    {
      std::lock_guard lock(mu_);
      typed_ += text;
    }
    cv_.notify_all();
  }
  void end() {
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    cv_.notify_all();
  }
  std::optional<std::string> read(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return !typed_.empty() || ended_; });
    if (typed_.empty() && ended_) return std::nullopt;
    return std::exchange(typed_, {});
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string typed_;
  bool ended_ = false;
};

// Stands in for standard output, keeping each write apart.
class Output {
 public:
  void write(std::string_view text) {
    {
      std::lock_guard lock(mu_);
      writes_.emplace_back(text);
    }
    cv_.notify_all();
  }
  bool waitFor(const std::string& text) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kEventually, [&] { return joinedLocked().find(text) != std::string::npos; });
  }
  std::vector<std::string> writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }
  std::string all() {
    std::lock_guard lock(mu_);
    return joinedLocked();
  }

 private:
  std::string joinedLocked() const {
    std::string joined;
    for (const auto& write : writes_) joined += write;
    return joined;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> writes_;
};

class ConsoleTest : public EngineFixture {
 protected:
  void TearDown() override {
    keyboard.end();
    if (running.valid()) running.wait();
    EngineFixture::TearDown();
  }

  void start(bool terminal) {
    makeEngine();
    io = {.read = [this](std::chrono::milliseconds limit) { return keyboard.read(limit); },
          .write = [this](std::string_view text) { output.write(text); },
          .terminal = terminal};
    running = std::async(std::launch::async, [this] { return runConsole(*engine, "Tavuro", log.func(), io); });
  }

  // What runConsole returned; fails the test when it does not return.
  std::optional<bool> result() {
    if (running.wait_for(kEventually) != std::future_status::ready) return std::nullopt;
    return running.get();
  }

  Keyboard keyboard;
  Output output;
  LogLines log;
  ConsoleIO io;
  std::future<bool> running;
};

TEST_F(ConsoleTest, ScriptedLinesPlayOnceReady) {
  start(false);
  ASSERT_TRUE(output.waitFor("Pronto para jogar\n"));
  keyboard.type("enter\n");
  EXPECT_EQ(result(), true);
  EXPECT_EQ(log.count("botão Jogar"), 1);

  // Only changes are printed: never the same line twice in a row, never a whole screen again.
  const std::vector<std::string> writes = output.writes();
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_NE(writes[i], writes[i - 1]) << i;
  const std::string all = output.all();
  EXPECT_EQ(all.find("Etapas\n"), std::string::npos) << all;
  EXPECT_NE(all.find("[Jogar ENTER]"), std::string::npos);
  EXPECT_EQ(output.all().find("\x1b"), std::string::npos) << "no escape sequences off a terminal";
}

TEST_F(ConsoleTest, UnknownLinesAreAnsweredAndQLeaves) {
  start(false);
  ASSERT_TRUE(output.waitFor("Tavuro · "));
  keyboard.type("jogar\r\nq");  // the last line without its end still counts at the end of input
  keyboard.end();
  EXPECT_EQ(result(), false);
  EXPECT_NE(output.all().find("comando desconhecido: \"jogar\" (use enter, space, esc, q, r, o, s, k ou u)\n"),
            std::string::npos);
  EXPECT_EQ(log.count("botão Sair"), 1);
}

TEST_F(ConsoleTest, EndOfInputLeaves) {
  start(false);
  keyboard.end();
  EXPECT_EQ(result(), false);
  EXPECT_EQ(log.count("botão Sair"), 0);
}

TEST_F(ConsoleTest, EndOfInputWhilePlayStartsStillReportsTheGame) {
  game.holdStart();
  start(false);
  ASSERT_TRUE(output.waitFor("Pronto para jogar\n"));
  keyboard.type("enter\n");
  keyboard.end();
  // The close is taken while the game's start is held; only then may it go on.
  ASSERT_TRUE(output.waitFor("Abrindo o jogo"));
  game.letStart();
  EXPECT_EQ(result(), true);
}

TEST_F(ConsoleTest, ReturnsOnceTheEngineHasFinished) {
  start(false);
  ASSERT_TRUE(output.waitFor("Pronto para jogar\n"));
  engine->Quit();
  EXPECT_EQ(result(), false);
  EXPECT_TRUE(output.waitFor("Encerrado\n  Até a próxima!\n"));
}

TEST_F(ConsoleTest, TerminalKeysAndRedraws) {
  start(true);
  ASSERT_TRUE(output.waitFor("Pronto para jogar"));
  keyboard.type("x\x1b[A ");  // an unknown key, an arrow, then Space
  EXPECT_EQ(result(), true);
  const std::string all = output.all();
  EXPECT_EQ(all.rfind("\x1b]0;Tavuro\x07\x1b[?25l\x1b[2J\x1b[H", 0), 0u);
  EXPECT_NE(all.find("\x1b[1m[Jogar ENTER]\x1b[0m"), std::string::npos);
  EXPECT_TRUE(all.ends_with("\x1b[?25h"));
}

TEST_F(ConsoleTest, CtrlCClosesATerminal) {
  start(true);
  ASSERT_TRUE(output.waitFor("Tavuro"));
  keyboard.type("\x03");
  EXPECT_EQ(result(), false);
}

// The program itself over real pipes: its standard input is read without ever blocking its end.
class ConsoleProgram : public ::testing::Test {
 protected:
  std::unique_ptr<sys::Process> start() {
    sys::ProcessOptions options;
    options.exe = CONSOLE_CHILD_EXE;
    options.args = {dir.file("sem-config.json"), dir.path()};
    options.pipeStdin = true;
    options.pipeStdout = true;
    options.hideWindow = true;
    auto process = sys::Process::start(options);
    EXPECT_TRUE(process) << process.error().message();
    return process ? std::move(*process) : nullptr;
  }

  // Reads until `text` has appeared or the output ends.
  bool readUntil(sys::Process& process, const std::string& text) {
    std::array<char, 4096> buffer;
    while (output.find(text) == std::string::npos) {
      auto got = process.readStdout(buffer);
      if (!got || *got == 0) return false;
      output.append(buffer.data(), *got);
    }
    return true;
  }

  support::TempDir dir;
  std::string output;
};

TEST_F(ConsoleProgram, QuitsOnAScriptedKey) {
  auto child = start();
  ASSERT_TRUE(child);
  ASSERT_TRUE(readUntil(*child, "Não deu para continuar")) << output;
  ASSERT_FALSE(child->writeStdin("r\nq\n"));
  EXPECT_TRUE(readUntil(*child, "played=false")) << output;
  EXPECT_EQ(child->wait(), 0);
}

TEST_F(ConsoleProgram, QuitsAtTheEndOfInput) {
  auto child = start();
  ASSERT_TRUE(child);
  ASSERT_TRUE(readUntil(*child, "Tavuro · ")) << output;
  child->closeStdin();
  EXPECT_TRUE(readUntil(*child, "played=false")) << output;
  EXPECT_EQ(child->wait(), 0);
}

}  // namespace
}  // namespace launcherui
