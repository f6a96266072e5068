/*
 * Writes a part file through one read-write stream, with failures of that file reported as disk
 * errors. preparePart cuts an overlong file; create, append and open then differ in whether they
 * empty, require or make the file. The stream's position is shared: write() and copyFrom() go on
 * from where the last operation left it, so a caller seeks first to write elsewhere.
 */
#include "filesync/part_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "filesync/game_folder.h"
#include "filesync/transfer_faults.h"

namespace launcher {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
constexpr auto kUpdate = std::ios::binary | std::ios::in | std::ios::out;

// Without a code it falls back on errno, which the stream callers set to 0 beforehand so that an
// older error is not reported; an errno still 0 becomes EIO.
base::Error diskFailure(std::string_view op, std::string_view path, std::error_code code = {}) {
  if (!code) code = std::error_code(errno ? errno : EIO, std::generic_category());
  return newDiskError(base::Errorf("%s %s: %s", op, path, code.message()));
}

base::Error setClientFilePerms(const std::string& partPath) {
  std::error_code code;
  fs::permissions(base::fsPath(partPath), kClientFilePerms, fs::perm_options::replace, code);
  if (code) return diskFailure("chmod", partPath, code);
  return {};
}

}  // namespace

base::Error preparePart(const std::string& partPath, std::int64_t size) {
  std::error_code code;
  const fs::path part = base::fsPath(partPath);
  const auto length = fs::file_size(part, code);
  // A file whose size cannot be had, a missing one included, is left to the later open; a shorter
  // one keeps its bytes.
  if (code || static_cast<std::int64_t>(length) <= size) return {};
  fs::resize_file(part, static_cast<std::uintmax_t>(size), code);
  if (code) return diskFailure("truncate", partPath, code);
  return {};
}

base::Result<PartWriter> PartWriter::create(const std::string& partPath) {
  errno = 0;
  std::fstream out(base::fsPath(partPath), kUpdate | std::ios::trunc);
  if (!out) return base::fail(diskFailure("open", partPath));
  if (base::Error err = setClientFilePerms(partPath)) return base::fail(err);
  return PartWriter(partPath, std::move(out));
}

// A missing part file is a failure here, unlike in open().
base::Result<PartWriter> PartWriter::append(const std::string& partPath) {
  errno = 0;
  // in|out opens without creating; the position then moves to the end.
  std::fstream out(base::fsPath(partPath), kUpdate);
  if (!out || !out.seekp(0, std::ios::end)) return base::fail(diskFailure("open", partPath));
  return PartWriter(partPath, std::move(out));
}

base::Result<PartWriter> PartWriter::open(const std::string& partPath) {
  const fs::path part = base::fsPath(partPath);
  errno = 0;
  std::fstream out(part, kUpdate);
  if (!out) {
    // Missing: made here, without emptying one that another writer has just made.
    std::ofstream(part, std::ios::binary | std::ios::app).close();
    if (base::Error err = setClientFilePerms(partPath)) return base::fail(err);
    errno = 0;
    out.open(part, kUpdate);
    if (!out) return base::fail(diskFailure("open", partPath));
  }
  return PartWriter(partPath, std::move(out));
}

base::Error PartWriter::seek(std::int64_t offset) {
  errno = 0;
  if (!out_.seekp(static_cast<std::streamoff>(offset))) return diskFailure("seek", path_);
  return {};
}

base::Error PartWriter::write(std::string_view bytes) {
  errno = 0;
  if (!out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return diskFailure("write", path_);
  return {};
}

// Hands buffered bytes to the system, so that another handle can read them; it does not force them
// onto the disk.
base::Error PartWriter::flush() {
  errno = 0;
  if (!out_.flush()) return diskFailure("write", path_);
  return {};
}

// Allocated at the first copy and shared by both copy methods, so each use overwrites the last
// block.
std::span<char> PartWriter::copyBuffer() {
  if (copyBuffer_.empty()) copyBuffer_.resize(kCopyBlock);
  return copyBuffer_;
}

// Blocks are copied in ascending order. When the ranges overlap, `to` may lie below `from`; above
// it, a copy longer than one block would overwrite source bytes not yet read. The position ends at
// to + length.
base::Error PartWriter::copyWithin(std::int64_t from, std::int64_t to, std::int64_t length) {
  const std::span<char> buffer = copyBuffer();
  for (std::int64_t done = 0; done < length;) {
    const auto take = static_cast<std::streamsize>(std::min<std::int64_t>(length - done, kCopyBlock));
    errno = 0;
    if (!out_.seekg(static_cast<std::streamoff>(from + done)) || !out_.read(buffer.data(), take)) {
      // A failed read, such as one past the end, leaves the stream refusing every later operation
      // until its state is cleared.
      out_.clear();
      return diskFailure("read", path_);
    }
    // The seek is also what lets a file stream turn from reading to writing.
    if (base::Error err = seek(to + done)) return err;
    if (base::Error err = write(std::string_view(buffer.data(), static_cast<std::size_t>(take)))) return err;
    done += take;
  }
  return {};
}

base::Error PartWriter::copyFrom(const base::Context& ctx, sys::RegularFile& source, std::string_view sourcePath,
                                 std::int64_t from, std::int64_t length) {
  const std::span<char> buffer = copyBuffer();
  // Failures of the source are plain errors, not disk errors, so they stay distinct from failures
  // to write the part file.
  if (base::Error err = source.seek(static_cast<std::uint64_t>(from))) return base::Errorf("%s: %v", sourcePath, err);
  for (std::int64_t done = 0; done < length;) {
    if (base::Error canceled = ctx.err()) return canceled;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kCopyBlock));
    const auto got = source.readNext(buffer.first(want));
    if (!got) return base::Errorf("%s: %v", sourcePath, got.error());
    // Zero bytes before `length` is reached means the source ended early; going on would loop
    // forever.
    if (*got == 0) return base::Errorf("%s: o arquivo ficou menor durante a leitura", sourcePath);
    if (base::Error err = write(std::string_view(buffer.data(), *got))) return err;
    // A read may bring less than asked, so the count moves by what came.
    done += static_cast<std::int64_t>(*got);
  }
  return {};
}

// Closing writes out what is still buffered, so a full disk may show only here.
base::Error PartWriter::close() {
  errno = 0;
  out_.close();
  if (!out_) return diskFailure("write", path_);
  return {};
}

}  // namespace launcher
