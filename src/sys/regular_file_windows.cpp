/*
 * Serves reads of one disk file through a synchronous Win32 handle. open() refuses what is not a
 * disk file and records the size; readAt and readNext then both go through readFile, which differs
 * only in whether an explicit offset is passed. seek sets the file pointer that readNext advances.
 */
#include "sys/regular_file.h"

#include <algorithm>

#include "sys/windows_text.h"

namespace sys {

struct RegularFile::Handle {
  HANDLE file;
  ~Handle() { CloseHandle(file); }
};

RegularFile::RegularFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}
RegularFile::~RegularFile() = default;

// The share mode leaves out writing: opening fails while another handle has write access, and
// later opens for writing fail while this one lives. Renaming and deleting stay possible.
base::Result<std::unique_ptr<RegularFile>> RegularFile::open(std::string_view path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; GetFileType tells a disk file
  // from a pipe or a device.
  const HANDLE file = CreateFileW(detail::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return base::fail(base::Errorf("open %s: %s", path, detail::systemErrorText(GetLastError())));
  }
  // Takes ownership before the checks, so a refusal closes the file.
  auto handle = std::make_unique<Handle>(file);
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    return base::fail(base::Errorf("open %s: not a regular file", path));
  }
  return std::unique_ptr<RegularFile>(new RegularFile(std::move(handle), static_cast<std::uint64_t>(size.QuadPart)));
}

namespace {

// ReadFile at `at`, or on from the file's place without one.
base::Result<std::size_t> readFile(HANDLE file, std::span<char> buffer, OVERLAPPED* at) {
  DWORD got = 0;
  // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a larger buffer comes back
  // partly filled and the caller reads on.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (ReadFile(file, buffer.data(), want, &got, at)) return got;
  const DWORD code = GetLastError();
  // Reading at an offset past the end fails with this code, whereas a read from the file pointer
  // succeeds with 0 bytes; both become 0 here.
  if (code == ERROR_HANDLE_EOF) return 0;
  return base::fail(base::Errorf("read: %s", detail::systemErrorText(code)));
}

}  // namespace

base::Result<std::size_t> RegularFile::readAt(std::uint64_t offset, std::span<char> buffer) {
  OVERLAPPED at{};
  // The offset travels as two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return readFile(handle_->file, buffer, &at);
}

base::Error RegularFile::seek(std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle_->file, to, nullptr, FILE_BEGIN)) {
    return base::Errorf("seek: %s", detail::systemErrorText(GetLastError()));
  }
  return {};
}

base::Result<std::size_t> RegularFile::readNext(std::span<char> buffer) {
  return readFile(handle_->file, buffer, nullptr);
}

}  // namespace sys
