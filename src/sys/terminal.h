// Standard input and output of an interactive console program: whether they are terminals, key
// presses without echo, and reads that never wait longer than asked, so the thread reading them
// can always be stopped and joined.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace sys {

// Whether standard input / output is an interactive terminal (a console on Windows).
bool stdinIsTerminal();
bool stdoutIsTerminal();

// A Windows program made for the window starts without standard streams when it is started from a
// console. This gives it the console it was started from or, with `createWhenNone`, a new one;
// nothing when it already has a standard output (a pipe or a file its starter gave it). Other
// systems always have their streams: nothing to do.
void connectConsole(bool createWhenNone);

class StdConsole {
 public:
  // With `keys`, a terminal on standard input hands over each key press at once and without echo
  // (Ctrl-C arrives as the byte 3 instead of ending the program), and a terminal on standard
  // output takes ANSI escape sequences. The destructor restores both.
  static base::Result<std::unique_ptr<StdConsole>> open(bool keys);
  ~StdConsole();
  StdConsole(const StdConsole&) = delete;
  StdConsole& operator=(const StdConsole&) = delete;

  // Waits at most `limit` for standard input: the bytes that came (empty when none did in time),
  // or nullopt at the end of input or when it cannot be read. One reader at a time; in key mode
  // a key arrives as the bytes of its character (Enter as "\r").
  std::optional<std::string> read(std::chrono::milliseconds limit);
  // Writes the UTF-8 text to standard output.
  void write(std::string_view text);

  struct Impl;

 private:
  explicit StdConsole(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sys
