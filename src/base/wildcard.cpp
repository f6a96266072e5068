#include "base/wildcard.h"

#include <optional>

#include "base/format.h"
#include "base/utf8.h"

namespace base {
namespace {

Error badPattern(std::string_view pattern) { return Errorf("padrão inválido: %q", pattern); }

// One character of the name or of the pattern: a byte that is not valid UTF-8 counts as one, with
// the value of the replacement character.
struct Char {
  char32_t value;
  std::size_t length;
  bool valid;
};

Char nextChar(std::string_view text) {
  const Rune rune = decodeRune(text);
  if (rune.length == 0) return {0xFFFD, 1, false};
  return {rune.value, rune.length, true};
}

// A pattern split at its stars: the stars before a chunk and the chunk itself.
struct Chunk {
  bool star;
  std::string_view text;
};

Chunk nextChunk(std::string_view& pattern) {
  Chunk chunk{false, {}};
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    chunk.star = true;
  }
  bool inClass = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) ++i;  // a trailing backslash is reported by matchChunk
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '*' && !inClass) {
      break;
    }
  }
  chunk.text = pattern.substr(0, i);
  pattern.remove_prefix(i);
  return chunk;
}

// One end of a class range, with its escape undone; advances chunk past it. Nullopt when the
// class is malformed there.
std::optional<char32_t> classChar(std::string_view& chunk) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return std::nullopt;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return std::nullopt;
  }
  const Char c = nextChar(chunk);
  chunk.remove_prefix(c.length);
  if (!c.valid || chunk.empty()) return std::nullopt;  // a class must still be closed
  return c.value;
}

// Matches a star-free chunk against the start of name. Gives what is left of the name on a match,
// nullopt otherwise; an error when the chunk is malformed. Once the match has failed the chunk is
// still read to the end, so that a bad pattern is always reported.
Result<std::optional<std::string_view>> matchChunk(std::string_view chunk, std::string_view name,
                                                   std::string_view pattern) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && name.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        char32_t current = 0;
        if (!failed) {
          const Char c = nextChar(name);
          current = c.value;
          name.remove_prefix(c.length);
        }
        chunk.remove_prefix(1);
        const bool negated = !chunk.empty() && chunk[0] == '^';
        if (negated) chunk.remove_prefix(1);
        bool matched = false;
        for (int ranges = 0;; ++ranges) {
          if (!chunk.empty() && chunk[0] == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          const auto low = classChar(chunk);
          if (!low) return fail(badPattern(pattern));
          char32_t high = *low;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            const auto end = classChar(chunk);
            if (!end) return fail(badPattern(pattern));
            high = *end;
          }
          if (*low <= current && current <= high) matched = true;
        }
        if (matched == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (name[0] == '/') failed = true;
          name.remove_prefix(nextChar(name).length);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return fail(badPattern(pattern));
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != name[0]) failed = true;
          name.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return std::optional<std::string_view>();
  return std::optional<std::string_view>(name);
}

}  // namespace

Result<bool> matchWildcard(std::string_view pattern, std::string_view name) {
  const std::string_view whole = pattern;
  while (!pattern.empty()) {
    const Chunk chunk = nextChunk(pattern);
    if (chunk.star && chunk.text.empty()) return name.find('/') == std::string_view::npos;  // trailing star

    // The chunk right here; the last chunk must also use up the name.
    auto rest = matchChunk(chunk.text, name, whole);
    if (!rest) return fail(rest.error());
    if (*rest && (rest->value().empty() || !pattern.empty())) {
      name = rest->value();
      continue;
    }
    if (chunk.star) {
      // Let the star take one more byte each time, but never a slash.
      bool found = false;
      for (std::size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        rest = matchChunk(chunk.text, name.substr(i + 1), whole);
        if (!rest) return fail(rest.error());
        if (*rest && !(pattern.empty() && !rest->value().empty())) {
          name = rest->value();
          found = true;
          break;
        }
      }
      if (found) continue;
    }
    // No match; the rest of the pattern must still be well formed.
    while (!pattern.empty()) {
      if (const auto checked = matchChunk(nextChunk(pattern).text, {}, whole); !checked) return fail(checked.error());
    }
    return false;
  }
  return name.empty();
}

bool hasWildcardMeta(std::string_view text) { return text.find_first_of("*?[\\") != std::string_view::npos; }

}  // namespace base
