// Putting a new file together in its part file from pieces that arrive in any order: bytes are
// written at their final place, by several writers at once (one per range in flight, one for the
// copies from local files). A part file so assembled is not a prefix of the new file; it is
// checked chunk by chunk against the index before a later run builds on it. Failures are the
// disk's: they carry a diskError, and read "open PATH: reason", "write PATH: reason", ...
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

// Makes sure the part file exists (created empty, with the client files' permissions, when
// missing) and is no longer than `size` (bytes beyond it belong to nothing).
base::Error preparePart(const std::string& partPath, std::int64_t size);

// Writes into the part file from a given offset on. Files opened for reading alone must not stay
// open beside a writer: Windows refuses to open a file for reading without sharing its writes
// while another handle writes it. One buffer serves all the copies of a writer: a fresh MiB per
// copy is a fresh mapping to fault in each time under Wine, which tripled the time of a seed's copy.
class PartWriter {
 public:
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
  base::Error close();

 private:
  PartWriter(std::string path, std::fstream out) : path_(std::move(path)), out_(std::move(out)) {}
  std::span<char> copyBuffer();

  std::string path_;
  std::fstream out_;
  std::vector<char> copyBuffer_;  // made with the first copy
};

}  // namespace launcher
