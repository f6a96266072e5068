/*
 * Reads, writes and creates files and folders from UTF-8 path texts, reporting failures as Error
 * values that name the operation and the path. Paths go through fsPath on the way in and pathText
 * on the way out. A second part recognizes the leftovers of file replacements by name and lists
 * them for a target.
 */
#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/format.h"

namespace base {
namespace fs = std::filesystem;

namespace {

Error pathError(std::string_view op, std::string_view path, const std::error_code& code) {
  return Errorf("%s %s: %s", op, path, code.message());
}

// Streams may fail without setting errno; EIO then stands in, so the error never reads as success.
std::error_code lastErrno() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

}  // namespace

fs::path fsPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string pathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// An absolute name replaces dir, as the path operator defines it.
std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return pathText(fsPath(dir) / fsPath(name));
}

Result<std::ifstream> openForReading(std::string_view path) {
  // Cleared so that a failure does not report a stale code from an earlier call.
  errno = 0;
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) return fail(pathError("open", path, lastErrno()));
  return in;
}

Result<std::string> readFile(std::string_view path) {
  auto opened = openForReading(path);
  if (!opened) return fail(opened.error());
  std::ifstream& in = *opened;
  std::string data;
  // The last read usually comes up short and fails, yet gcount still tells how many bytes arrived.
  // A file of 100000 bytes comes as 65536 and then 34464.
  char buffer[64 * 1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) data.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return fail(pathError("read", path, lastErrno()));
  return data;
}

Error writeFile(std::string_view path, std::string_view data, fs::perms perms) {
  const fs::path target = fsPath(path);
  errno = 0;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return pathError("open", path, lastErrno());
  std::error_code code;
  fs::permissions(target, perms, fs::perm_options::replace, code);
  if (code) return pathError("chmod", path, code);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffer, so the check below also catches errors that appear only then.
  out.close();
  if (!out) return pathError("write", path, lastErrno());
  return {};
}

Error makeDirs(std::string_view path, fs::perms perms) {
  fs::path missing = fsPath(path);
  std::vector<fs::path> created;
  std::error_code code;
  // Walk up to the first folder that exists, then create downwards so each new one gets perms.
  while (!missing.empty() && !fs::exists(missing, code)) {
    created.push_back(missing);
    // A root is its own parent; without this the walk would not end.
    if (missing == missing.parent_path()) break;
    missing = missing.parent_path();
  }
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    // A false result without an error code means the folder is already there, for instance made
    // meanwhile by another process, and is accepted.
    if (!fs::create_directory(*it, code) && code) return pathError("mkdir", pathText(*it), code);
    fs::permissions(*it, perms, fs::perm_options::replace, code);
    if (code) return pathError("chmod", pathText(*it), code);
  }
  // Also catches a path that exists but is not a folder, for which the loop above creates nothing.
  if (!fs::is_directory(fsPath(path), code)) {
    return pathError("mkdir", path, code ? code : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

bool isReplaceTempName(std::string_view name, std::string_view targetName) {
  // The last infix counts, since the target's own name may contain one: "a.tmp-b.tmp-1" belongs to
  // "a.tmp-b".
  const auto infix = name.rfind(kReplaceTempInfix);
  if (infix == std::string_view::npos || infix == 0) return false;
  if (!targetName.empty() && name.substr(0, infix) != targetName) return false;
  const std::string_view suffix = name.substr(infix + kReplaceTempInfix.size());
  return !suffix.empty() && std::ranges::all_of(suffix, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string> replaceTempsOf(std::string_view target) {
  const fs::path path = fsPath(target);
  const std::string targetName = pathText(path.filename());
  std::vector<std::string> temps;
  std::error_code code;
  // A target without a folder is looked up in the current one. Errors end the scan quietly, so a
  // missing folder gives an empty list.
  for (fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), code), end;
       !code && it != end; it.increment(code)) {
    if (isReplaceTempName(pathText(it->path().filename()), targetName)) temps.push_back(pathText(it->path()));
  }
  return temps;
}

}  // namespace base
