// A file written chunk by chunk, so downloads and copies reach disk as they arrive whatever their
// size. Errors read "open PATH: reason" and "write PATH: reason".
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace launcher {

class FileWriter {
 public:
  // Creates the file or empties an existing one, with `perms` set before any byte is written.
  static base::Result<FileWriter> create(const std::string& path, std::filesystem::perms perms);
  // Opens an existing file to add to its end; a missing file is an error, never created.
  static base::Result<FileWriter> append(const std::string& path);

  base::Error write(std::string_view bytes);
  // Flushes and closes; the destructor closes too, ignoring errors, on paths that already failed.
  base::Error close();

 private:
  FileWriter(std::string path, std::ofstream out) : path_(std::move(path)), out_(std::move(out)) {}
  std::string path_;
  std::ofstream out_;
};

}  // namespace launcher
