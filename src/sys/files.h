// Files that must never be seen half written or go missing: the state files the launcher rewrites,
// the files the owner's tool publishes, and a finished download taking its real name. A kill or a
// full disk in the middle of a write leaves the previous file whole. Also files and folders that
// nobody else may have a hand in: a download made fresh, never written through a planted link,
// and a folder kept for this user alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace sys {

// A file written beside the one it may replace, under a temporary name, as replaceFile writes
// it, but renamed over its target only by commit: a document to be read back from disk and
// checked before it counts, rather than held in memory meanwhile. Dropped uncommitted, it is
// removed. While it lives, the clean-up of another replacement's leftovers passes it by; it can
// be opened for reading.
class StagedFile {
 public:
  // Errors read "OP PATH: reason": open, chmod, write.
  static base::Result<StagedFile> write(std::string_view target, std::string_view data, std::filesystem::perms perms);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

  const std::string& path() const noexcept { return temp_; }
  const std::string& target() const noexcept { return target_; }
  std::uint64_t size() const noexcept { return size_; }

  // Flushes the file to disk and renames it over the target in one step, as replaceFile does.
  // Once called, successful or not, the staged file is gone. Errors read "OP PATH: reason":
  // write, rename.
  base::Error commit();

 private:
  StagedFile(std::string target, std::string temp, std::uint64_t size, std::intptr_t handle);
  void discard() noexcept;

  std::string target_;
  std::string temp_;
  std::uint64_t size_ = 0;
  std::intptr_t handle_ = -1;  // the open temporary file: a descriptor, or a Windows HANDLE
};

// Writes `data` to a fresh temporary file beside `path` (permissions set while it is still
// empty), flushes it to disk and renames it over `path` in one step, so a reader finds the old
// file or the new one, never a part. On any failure the temporary file is removed and `path` is
// left as it was. Errors read "OP PATH: reason": open, chmod, write, rename.
base::Error replaceFile(std::string_view path, std::string_view data, std::filesystem::perms perms);

// Moves the file `from` over `to` in one step, a read-only `to` included; when the system refuses
// (on Windows, `to` held open by another program), `to` is left as it was, never removed. Errors
// read "rename FROM TO: reason".
base::Error moveFileOver(std::string_view from, std::string_view to);

// Returns once the data of the file at `path` is on the disk. Errors read "OP PATH: reason": open,
// write.
base::Error flushToDisk(std::string_view path);

// Removes what has the name: a file, or a link itself, never what it leads to. Where the system
// cannot tell a link from what it leads to (Wine, with a link made on the Unix side: every Windows
// call through its name reaches the target), the link is left and this fails. A folder is
// refused; nothing there is no error. Errors read "remove PATH: reason".
base::Error removeName(std::string_view path);

// A file made afresh for writing, never through whatever had its name before: that is removed
// first as removeName removes it, and the new file is created exclusively, so a link planted
// between the two (or one left because it could not be removed) makes the creation fail instead
// of being followed. Dropped, the file is closed and kept as it is: its user decides whether it
// stays.
// The system refused the access a file operation asked for (a folder this account may not write).
struct AccessDeniedError {};

class FreshFile {
 public:
  // Errors read "OP PATH: reason": remove, open, chmod; a refused access carries AccessDeniedError.
  static base::Result<FreshFile> create(std::string_view path, std::filesystem::perms perms);
  FreshFile(FreshFile&& other) noexcept;
  FreshFile& operator=(FreshFile&& other) noexcept;
  ~FreshFile();

  const std::string& path() const noexcept { return path_; }

  // Errors read "write PATH: reason".
  base::Error write(std::string_view data);
  // Puts the data on the disk and closes the file, so that a name it takes next is never found
  // empty after a power cut. Errors read "write PATH: reason".
  base::Error finish();

 private:
  FreshFile(std::string path, std::intptr_t handle);
  void close() noexcept;

  std::string path_;
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE; -1 once closed
};

// What makePrivateFolder refuses: the folder exists, another user owns it and others may enter it.
struct ForeignFolderError {
  std::string path;
};

// A folder for this user alone: created with its missing parents as base::makeDirs does (0700).
// One that exists with access for group or others is made owner-only when this user owns it, and
// refused when another user does (the error carries ForeignFolderError), since its owner can read
// and plant what it holds. Windows keeps no such bits for it: there this is base::makeDirs alone.
// Errors read "OP PATH: reason": mkdir, open, chmod; the refusal "PATH: owned by another user".
base::Error makePrivateFolder(std::string_view path);

}  // namespace sys
