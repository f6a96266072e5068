// Child processes: started from an executable path and an argument list (never through a shell),
// with optional pipes to their standard input and output. Standard error always goes to the null
// device.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace sys {

struct ProcessOptions {
  std::string exe;                // path of the program, used as given
  std::vector<std::string> args;  // arguments after the program's own name
  std::string workDir;            // empty: the launcher's current folder
  std::vector<std::pair<std::string, std::string>> extraEnv;  // added to the inherited environment
  std::vector<std::string> removedEnv;  // left out of the inherited environment (Windows: any case)
  bool pipeStdin = false;   // otherwise the child reads the null device
  bool pipeStdout = false;  // otherwise the child writes to the null device
  bool hideWindow = false;  // Windows: no console window and SW_HIDE
};

// Exit status of a child ended by a signal on Linux: 128 + the signal number, as shells report
// it. On Windows kill() ends the child with exit code 1.
inline constexpr int kKilledStatusBase = 128;

class Process {
 public:
  // Starts the child; errors read "start <exe>: <system text>".
  static base::Result<std::unique_ptr<Process>> start(const ProcessOptions& options);

  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  // Kills a child that still runs, reaps it and joins the waiter, so none outlives this object.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Writes everything to the child's standard input (pipeStdin only).
  base::Error writeStdin(std::string_view data);
  // Closes our end of the child's standard input: the child reads end of file. Idempotent. Call it
  // from the thread that writes, not while a write is in flight elsewhere.
  void closeStdin();
  // Reads the child's standard output (pipeStdout only); 0 means end.
  base::Result<std::size_t> readStdout(std::span<char> buffer);
  // Ends the output without waiting for every writer to close it: what the pipe already holds is
  // still read, then readStdout gives 0, also to a read blocked right now. For a child that has
  // exited while a process it started still holds the pipe. Any thread; idempotent.
  void stopReading();

  int pid() const;
  // Ends the child at once; does nothing once it has exited. Any thread.
  void kill();
  // The exit status once the child has exited within `limit`, otherwise nullopt. Any thread.
  std::optional<int> waitFor(std::chrono::steady_clock::duration limit);
  // Waits for the exit and gives the status. Any thread.
  int wait();

 private:
  std::unique_ptr<Impl> impl_;
};

// The full path of the running program.
base::Result<std::string> executablePath();

}  // namespace sys
