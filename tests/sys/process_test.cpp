/*
 * Starts a small helper program as a child process and checks its pipes, arguments, environment,
 * working folder, exit status and termination. Most tests build options with child(), whose first
 * argument selects what the helper does, adjust them, and pass them to mustStart or outputOf.
 * Output is read to its end before waiting for the exit, because a child blocked on a full pipe
 * cannot exit. Calls that might hang run on another thread or take a time limit.
 */
#include "sys/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "support/scoped_env.h"

namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

// Only for "does it return at all": a slow machine must never fail a test.
constexpr auto kReturnsWithin = 10s;

// child_echo lives beside this test program; locating it through our own path works under Wine
// too, where the build's Linux paths mean nothing.
std::string besideThisProgram(std::string_view name) {
  // If our own path is unknown, the test is marked failed and the bare name is returned, so the
  // caller still gets a usable string.
  const auto self = sys::executablePath();
  if (!self) {
    ADD_FAILURE() << self.error().message();
    return std::string(name);
  }
  // Accepts both separators. For /b/prog the last one is at index 2, so substr(0, 3) keeps "/b/".
  // Without a separator, npos + 1 wraps to 0 and only the bare name remains.
  const auto slash = self->find_last_of("/\\");
  return self->substr(0, slash + 1) + std::string(name);
}

// Stdout is piped by default but stdin is not; a test that writes to the child must set pipeStdin
// itself.
sys::ProcessOptions child(std::vector<std::string> args) {
  sys::ProcessOptions options;
  options.exe = besideThisProgram(TAVURO_CHILD_ECHO_NAME);
  options.args = std::move(args);
  options.pipeStdout = true;
  options.hideWindow = true;
  return options;
}

// Returns null after recording the failure, so callers must check before using the process.
std::unique_ptr<sys::Process> mustStart(const sys::ProcessOptions& options) {
  auto process = sys::Process::start(options);
  EXPECT_TRUE(process) << process.error().message();
  return process ? std::move(*process) : nullptr;
}

// The whole output; carriage returns dropped because a Windows child writes text-mode lines.
std::string readOutput(sys::Process& process) {
  std::string text;
  std::array<char, 1024> buffer;
  for (;;) {
    auto got = process.readStdout(buffer);
    if (!got) {
      ADD_FAILURE() << got.error().message();
      break;
    }
    if (*got == 0) break;
    // Filtering byte by byte also works when a line ending is split between two reads. Any other
    // carriage return the child prints is dropped as well.
    for (std::size_t i = 0; i < *got; ++i) {
      if (buffer[i] != '\r') text += buffer[i];
    }
  }
  return text;
}

// Runs the child to its end and gives what it printed.
std::string outputOf(const sys::ProcessOptions& options) {
  auto process = mustStart(options);
  if (!process) return {};
  // Must precede wait: a child that prints more than the pipe holds blocks until someone reads,
  // and would never exit. Reading ends when the pipe's writing side is closed.
  auto output = readOutput(*process);
  EXPECT_EQ(process->wait(), 0);
  return output;
}

TEST(ProcessTest, StdinReachesTheChildAndItsStdoutComesBack) {
  auto options = child({"echo"});
  options.pipeStdin = true;
  auto process = mustStart(options);
  ASSERT_TRUE(process);
  EXPECT_GT(process->pid(), 0);

  ASSERT_FALSE(process->writeStdin("hello\n"));
  // More than the 65536 bytes a Linux pipe holds by default, so the write depends on the child
  // reading in the meantime.
  ASSERT_FALSE(process->writeStdin(std::string(100000, 'x') + "\nlast line\n"));
  // Signals the end of input. Without it the echo child would keep waiting for more, and
  // readOutput would not return.
  process->closeStdin();
  process->closeStdin();  // idempotent
  EXPECT_EQ(readOutput(*process), "hello\n" + std::string(100000, 'x') + "\nlast line\n");
  EXPECT_EQ(process->wait(), 0);
}

TEST(ProcessTest, GivesTheExitStatus) {
  for (const int status : {0, 3, 42}) {
    SCOPED_TRACE(status);
    auto process = mustStart(child({"exit", std::to_string(status)}));
    ASSERT_TRUE(process);
    EXPECT_EQ(process->wait(), status);
    EXPECT_EQ(process->waitFor(0s), status);  // the same answer every time
    // Killing after the exit must not replace the status already collected, which the next wait
    // confirms.
    process->kill();                          // no-op once it has exited
    EXPECT_EQ(process->wait(), status);
  }
}

TEST(ProcessTest, ArgumentsArriveExactlyAsGiven) {
  // Mixes spaces, quotes, backslashes and an empty argument. Windows passes one command line
  // string that the child splits again, where backslashes before a quote need special care; a
  // wrong quoting rule would merge, split or alter arguments.
  const std::vector<std::string> args = {
      "plain",       "with space",    "",         "say \"hi\"", "trailing\\",      "trailing two\\\\",
      "\\\"escaped", "a\\\\\"b",       "C:\\Program Files\\Game\\", "\\\\server\\share", "tab\there",
      "\"",          "\\",             " ",        "--flag=value with spaces",
  };
  std::vector<std::string> withMode{"args"};
  withMode.insert(withMode.end(), args.begin(), args.end());
  std::string expected;
  // The brackets make blanks visible: the empty argument must come back as [] and the single space
  // as [ ].
  for (const auto& arg : args) expected += "[" + arg + "]\n";
  EXPECT_EQ(outputOf(child(withMode)), expected);
}

TEST(ProcessTest, RunsInTheGivenFolder) {
  const auto folder = std::filesystem::temp_directory_path() / "tavuro process test folder";
  std::filesystem::create_directories(folder);
  auto options = child({"cwd"});
  options.workDir = folder.string();
  auto printed = outputOf(options);
  // Also guards the next line, since pop_back on an empty string is undefined.
  ASSERT_FALSE(printed.empty());
  printed.pop_back();  // the newline
  std::error_code ec;
  // Compares the folders themselves rather than their spelling, so a temp path that goes through a
  // symbolic link still matches. With ec given, a path that does not exist yields false instead of
  // an exception.
  EXPECT_TRUE(std::filesystem::equivalent(printed, folder, ec)) << printed << " vs " << folder.string();
  std::filesystem::remove(folder, ec);
}

TEST(ProcessTest, AddsExtraEnvironmentToTheInheritedOne) {
  auto options = child({"env", "TAVURO_TEST_VALUE"});
  // The value contains an equals sign itself, so only the first one may separate the name from the
  // value.
  options.extraEnv = {{"TAVURO_TEST_VALUE", "some value=with equals"}};
  EXPECT_EQ(outputOf(options), "some value=with equals\n");

  // PATH comes from our own environment; an inherited variable must still be there.
  EXPECT_NE(outputOf(child({"env", "PATH"})), "<unset>\n");
}

TEST(ProcessTest, LeavesRemovedVariablesOutOfTheInheritedEnvironment) {
  support::ScopedEnv env;
  // Set in this process, so a child would inherit both variables unless told otherwise.
  env.set("TAVURO_TEST_GONE", "segredo");
  env.set("TAVURO_TEST_KEPT", "fica");
  auto gone = child({"env", "TAVURO_TEST_GONE"});
  gone.removedEnv = {"TAVURO_TEST_GONE"};
  EXPECT_EQ(outputOf(gone), "<unset>\n");
  auto kept = child({"env", "TAVURO_TEST_KEPT"});
  // Removes the other variable, showing that a removal leaves the rest of the environment alone.
  kept.removedEnv = {"TAVURO_TEST_GONE"};
  EXPECT_EQ(outputOf(kept), "fica\n");
}

TEST(ProcessTest, WithoutPipesTheChildReadsAndWritesNothing) {
  auto options = child({"echo"});
  options.pipeStdout = false;
  auto process = mustStart(options);
  ASSERT_TRUE(process);
  // The null device ends the child's input at once, so it exits by itself.
  ASSERT_EQ(process->waitFor(kReturnsWithin), 0);
  std::array<char, 8> buffer;
  // Without a pipe a read is an error, not an empty end of output. The two checks look opposite
  // because a result is true on success while an error object is true on failure.
  EXPECT_FALSE(process->readStdout(buffer));
  EXPECT_TRUE(process->writeStdin("nobody listens"));
}

TEST(ProcessTest, WaitForGivesUpOnARunningChildAndKillEndsIt) {
  auto process = mustStart(child({"sleep"}));
  ASSERT_TRUE(process);
  // An empty optional means the child was still running when the time ran out.
  EXPECT_EQ(process->waitFor(200ms), std::nullopt);

  std::vector<std::future<int>> waiters;
  // Several threads wait on one process at once, and each must receive the same status that
  // waitFor reports after the kill.
  for (int i = 0; i < 3; ++i) waiters.push_back(std::async(std::launch::async, [&] { return process->wait(); }));
  process->kill();
  const auto status = process->waitFor(kReturnsWithin);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(kReturnsWithin), std::future_status::ready);
    EXPECT_EQ(waiter.get(), *status);
  }
  EXPECT_EQ(readOutput(*process), "");  // its end closed the pipe
}

// The child stands for a router that has gone while a process of its own still holds the pipe:
// a read blocked on it, and every later one, ends without waiting for that writer.
TEST(ProcessTest, StopReadingEndsTheOutputWhileAWriterHoldsIt) {
  auto options = child({"echo"});
  options.pipeStdin = true;
  auto process = mustStart(options);
  ASSERT_TRUE(process);
  ASSERT_FALSE(process->writeStdin("um\n"));
  std::string first;
  std::array<char, 16> buffer;
  // The echoed line may arrive in pieces. Having it proves the child is running and holds its end
  // of the pipe before the real check starts.
  while (first.find('\n') == std::string::npos) {
    auto got = process->readStdout(buffer);
    ASSERT_TRUE(got && *got > 0);
    first.append(buffer.data(), *got);
  }

  // The reading thread uses buffer until blocked.get() returns, so nothing else may touch it
  // before then.
  auto blocked = std::async(std::launch::async, [&] { return process->readStdout(buffer); });
  // May run before the other thread has entered its read; the result must be zero either way,
  // because stopReading affects later reads too.
  process->stopReading();
  ASSERT_EQ(blocked.wait_for(kReturnsWithin), std::future_status::ready);
  const auto ended = blocked.get();
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_EQ(*ended, 0u);
  EXPECT_EQ(process->waitFor(0s), std::nullopt) << "the writer is still there";
  const auto later = process->readStdout(buffer);
  ASSERT_TRUE(later);
  EXPECT_EQ(*later, 0u);
}

TEST(ProcessTest, DestroyingARunningChildEndsIt) {
  auto process = mustStart(child({"sleep"}));
  ASSERT_TRUE(process);
  // Destruction runs on another thread so that the time it takes can be checked against the limit.
  auto destroying = std::async(std::launch::async, [&] { process.reset(); });
  EXPECT_EQ(destroying.wait_for(kReturnsWithin), std::future_status::ready);
}

TEST(ProcessTest, WritingToAChildThatHasExitedFailsQuietly) {
  auto options = child({"exit", "0"});
  options.pipeStdin = true;
  auto process = mustStart(options);
  ASSERT_TRUE(process);
  // Waiting first makes sure the child is gone before the first write.
  ASSERT_EQ(process->wait(), 0);
  base::Error err;
  const std::string chunk(64 * 1024, 'x');
  // Up to 64 writes of 64 KiB, 4 MiB in all, stopping at the first error, so the failure need not
  // show on the very first write.
  for (int i = 0; i < 64 && !err; ++i) err = process->writeStdin(chunk);
  EXPECT_TRUE(err);  // and, on Linux, no SIGPIPE took this test down
}

TEST(ProcessTest, MissingProgramFailsToStart) {
  auto options = child({});
  options.exe = besideThisProgram("no-such-program.exe");
  const auto process = sys::Process::start(options);
  ASSERT_FALSE(process);
  EXPECT_THAT(process.error().message(), StartsWith("start " + options.exe + ": "));
  // The wording after the prefix depends on the platform, so any of three known phrases is
  // accepted.
  EXPECT_THAT(process.error().message(),
              ::testing::AnyOf(::testing::HasSubstr("no such file"), ::testing::HasSubstr("cannot find the file"),
                               ::testing::HasSubstr("file not found")));
}

TEST(ProcessTest, ExecutablePathNamesThisProgram) {
  const auto self = sys::executablePath();
  ASSERT_TRUE(self) << self.error().message();
  // Tied to the name this test program is built under; renaming it means changing the text here.
  EXPECT_THAT(*self, ::testing::HasSubstr("sys_process_test"));
}

}  // namespace
