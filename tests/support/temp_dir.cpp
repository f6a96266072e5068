/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it with its
 * contents on destruction.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>

#include "base/files.h"

namespace support {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // The counter separates folders made by one process within the same clock tick; the clock value
  // helps separate different processes.
  static std::atomic<unsigned> counter = 0;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path dir = fs::temp_directory_path() / ("tavuro-test-" + std::to_string(stamp) + "-" +
                                                    std::to_string(counter++));
  fs::create_directories(dir);
  path_ = base::pathText(dir);
}

TempDir::~TempDir() {
  // Passing an error code keeps a failed removal from throwing, which would terminate the program
  // when leaving a destructor.
  std::error_code ignored;
  fs::remove_all(base::fsPath(path_), ignored);
}

std::string TempDir::file(std::string_view name) const { return base::joinPath(path_, name); }

std::string TempDir::write(std::string_view name, std::string_view content) const {
  const std::string target = file(name);
  fs::create_directories(base::fsPath(target).parent_path());
  std::ofstream out(base::fsPath(target), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return target;
}

}  // namespace support
