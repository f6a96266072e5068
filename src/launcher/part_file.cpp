/*
 * Wraps an output stream so that each failed open, chmod, write or close comes back as a disk
 * error naming the path. The operations clear errno first, and pathError reads it afterwards for
 * the reason.
 */
#include "launcher/part_file.h"

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "publication/manifest.h"

namespace launcher {
namespace fs = std::filesystem;
namespace {

// Every failure here is the local disk's, whatever the file's content came from.
base::Error pathError(std::string_view op, std::string_view path, std::error_code code = {}) {
  // Streams give no reason themselves, so errno supplies it; a failure that left it at 0 reads as
  // EIO, never as success.
  if (!code) code = std::error_code(errno ? errno : EIO, std::generic_category());
  return newDiskError(base::Errorf("%s %s: %s", op, path, code.message()));
}

}  // namespace

base::Result<FileWriter> FileWriter::create(const std::string& path, fs::perms perms) {
  errno = 0;
  std::ofstream out(base::fsPath(path), std::ios::binary | std::ios::trunc);
  if (!out) return base::fail(pathError("open", path));
  std::error_code code;
  // Replacing sets exactly `perms`, whatever the umask or an existing file's old mode gave.
  fs::permissions(base::fsPath(path), perms, fs::perm_options::replace, code);
  if (code) return base::fail(pathError("chmod", path, code));
  return FileWriter(path, std::move(out));
}

base::Result<FileWriter> FileWriter::append(const std::string& path) {
  errno = 0;
  // in|out opens without creating; the position then moves to the end.
  std::ofstream out(base::fsPath(path), std::ios::binary | std::ios::in | std::ios::out);
  if (!out || !out.seekp(0, std::ios::end)) return base::fail(pathError("open", path));
  return FileWriter(path, std::move(out));
}

base::Error FileWriter::write(std::string_view bytes) {
  errno = 0;
  if (!out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return pathError("write", path_);
  return {};
}

base::Error FileWriter::close() {
  errno = 0;
  // Closing flushes the stream's buffer, so a full disk may show only here, after every write
  // succeeded.
  out_.close();
  if (!out_) return pathError("write", path_);
  return {};
}

}  // namespace launcher
