// What a subcommand produces: its exit status and its two output texts. The program prints them
// masked, so that no auth key reaches a terminal or a CI log.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace publish {

struct CommandResult {
  int status = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Writes both texts, masked, and gives the status back.
int emit(const CommandResult& result);

// Writes the text masked, in one piece, and flushes it.
void writeMasked(std::FILE* stream, std::string_view text);

// Gives standard output and error a buffer, so that each flushed text leaves in one write. Left
// unbuffered, the Windows C library writes standard error one byte per system call, and a console
// under Wine redraws itself after each. Called before anything is written.
void bufferStandardStreams();

}  // namespace publish
