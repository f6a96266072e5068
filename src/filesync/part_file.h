// The part file a client file is downloaded into ("<target>.part"), written as its bytes arrive,
// whatever their size. A whole download writes it from its start or adds to its end; a partial
// download puts a new file together from pieces that arrive in any order, each written at its final
// place by one of several writers at once (one per range in flight, one for the copies from local
// files). A part file so assembled is not a prefix of the new file; it is checked chunk by chunk
// against the index before a later run builds on it.
//
// Every failure here is the local disk's: it carries a diskError and reads "open PATH: reason",
// "write PATH: reason", ...
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "sys/regular_file.h"

namespace launcher {

// Makes sure the part file is no longer than `size` (bytes beyond it belong to nothing).
base::Error preparePart(const std::string& partPath, std::int64_t size);

// Files opened for reading alone must not stay open beside a writer: Windows refuses to open a file
// for reading without sharing its writes while another handle writes it. One buffer serves all the
// copies of a writer: a fresh MiB per copy is a fresh mapping to fault in each time under Wine,
// which tripled the time of a seed's copy.
class PartWriter {
 public:
  // Creates the part file or empties it, with the client files' permissions set before any byte
  // is written.
  static base::Result<PartWriter> create(const std::string& partPath);
  // Opens an existing part file to add to its end; a missing one is an error, never created.
  static base::Result<PartWriter> append(const std::string& partPath);
  // Opens the part file to write anywhere in it, creating it empty (with the client files'
  // permissions) when missing, without emptying one that another writer has just made.
  static base::Result<PartWriter> open(const std::string& partPath);

  // Moves to `offset`; the writes that follow go on from there.
  base::Error seek(std::int64_t offset);
  base::Error write(std::string_view bytes);
  // Hands what was written to the system, so a kill of the process no longer loses it.
  base::Error flush();
  // Copies bytes [from, from + length) of the part file, already written, to `to`.
  base::Error copyWithin(std::int64_t from, std::int64_t to, std::int64_t length);
  // Copies bytes [from, from + length) of `source` (named `sourcePath` in errors) to where the
  // writer stands, reading `source` in order from `from` on: one thread's use of it at a time.
  base::Error copyFrom(const base::Context& ctx, sys::RegularFile& source, std::string_view sourcePath,
                       std::int64_t from, std::int64_t length);
  // Flushes and closes; the destructor closes too, ignoring errors, on paths that already failed.
  base::Error close();

 private:
  PartWriter(std::string path, std::fstream out) : path_(std::move(path)), out_(std::move(out)) {}
  std::span<char> copyBuffer();

  std::string path_;
  std::fstream out_;
  std::vector<char> copyBuffer_;  // made with the first copy
};

}  // namespace launcher
