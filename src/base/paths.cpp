#include "base/paths.h"

namespace base {
namespace {

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }
bool isSlash(char c) { return c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the leading "C:" or "\\server\share"; 0 when there is none.
std::size_t windowsVolumeLength(std::string_view path) {
  if (path.size() < 2) return 0;
  if (path[1] == ':' && isAsciiLetter(path[0])) return 2;
  const std::size_t size = path.size();
  if (size < 5 || !isWindowsSeparator(path[0]) || !isWindowsSeparator(path[1]) || isWindowsSeparator(path[2]) ||
      path[2] == '.') {
    return 0;
  }
  // The server name runs to the next separator, which must be followed by a share name.
  for (std::size_t n = 3; n < size - 1; ++n) {
    if (!isWindowsSeparator(path[n])) continue;
    ++n;
    if (isWindowsSeparator(path[n]) || path[n] == '.') return 0;
    while (n < size && !isWindowsSeparator(path[n])) ++n;
    return n;
  }
  return 0;
}

// The cleaning shared by both flavours; `separator` is written between the kept segments.
// Windows adds one twist: a first segment holding ":" that did not start the text (as in
// "a/../c:") gets ".\" in front so that it does not turn into a volume name.
template <bool (*IsSeparator)(char)>
std::string cleanSegments(std::string_view path, char separator, bool guardColon) {
  const bool rooted = !path.empty() && IsSeparator(path[0]);
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n + 2);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // out[:dotdot] cannot be backtracked over
  if (rooted) {
    out += separator;
    r = dotdot = 1;
  }
  while (r < n) {
    if (IsSeparator(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsSeparator(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || IsSeparator(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        // Drop the last segment together with the separator before it.
        std::size_t keep = out.size() - 1;
        while (keep > dotdot && !IsSeparator(out[keep])) --keep;
        out.resize(keep);
      } else if (!rooted) {
        if (!out.empty()) out += separator;
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1u : 0u)) out += separator;
      if (guardColon && out.empty() && r != 0) {
        for (std::size_t i = r; i < n && !IsSeparator(path[i]); ++i) {
          if (path[i] == ':') {
            out += '.';
            out += separator;
            break;
          }
        }
      }
      for (; r < n && !IsSeparator(path[r]); ++r) out += path[r];
    }
  }
  if (out.empty()) out = ".";
  return out;
}

}  // namespace

std::string cleanSlashPath(std::string_view text) { return cleanSegments<isSlash>(text, '/', false); }

std::string cleanWindowsPath(std::string_view text) {
  const std::size_t volumeLength = windowsVolumeLength(text);
  std::string volume(text.substr(0, volumeLength));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  const std::string_view rest = text.substr(volumeLength);
  // A bare UNC prefix is complete as it is; a bare drive ("C:") means its current folder.
  if (rest.empty()) return volumeLength > 2 ? volume : volume + ".";
  return volume + cleanSegments<isWindowsSeparator>(rest, '\\', volumeLength == 0);
}

}  // namespace base
