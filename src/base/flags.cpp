/*
 * Defines typed command-line options, parses arguments into them and prints their usage. Each
 * option is a variant holding its current value beside its default, and the type it holds picks
 * the parser, the type word and the default text. Callers define options first and keep the
 * returned pointers; Parse then writes through the same storage, so the pointers show the new
 * values. Parsing stops at the first problem and returns it with the usage text.
 */
#include "base/flags.h"

#include <cassert>
#include <charconv>
#include <optional>
#include <utility>

#include "base/duration.h"
#include "base/format.h"

namespace base {
namespace {

std::optional<bool> parseBool(std::string_view text) {
  for (const std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (const std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// Setting bit 0x20 lowers ASCII letters; other characters may change too, so it only suits
// comparison with letters.
char lowerAscii(char c) { return static_cast<char>(c | 0x20); }

// Underscores may only stand between digits, or right after a base prefix ("0x_ff").
bool underscoresSeparateDigits(std::string_view text) {
  char previous = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' anything else
  std::size_t i = 0;
  bool hex = false;
  if (text.size() >= 2 && text[0] == '0' && std::string_view("box").find(lowerAscii(text[1])) != std::string_view::npos) {
    i = 2;
    previous = '0';
    hex = lowerAscii(text[1]) == 'x';
  }
  for (; i < text.size(); ++i) {
    // Tracing "1__2": the first underscore follows a digit and passes, the second follows an
    // underscore and fails. A trailing one is caught by the final return.
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (hex && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')) {
      previous = '0';
    } else if (c == '_') {
      if (previous != '0') return false;
      previous = '_';
    } else {
      if (previous == '_') return false;
      previous = '!';
    }
  }
  return previous != '_';
}

// Integers as Go's strconv.ParseInt with base 0 reads them: a sign, then decimal, "0x" hex, "0o"
// or leading-zero octal, or "0b" binary, with "_" allowed between digits.
std::optional<std::int64_t> parseInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Checked on the text with its prefix and underscores still in place, because the next step
  // removes the underscores.
  if (text.find('_') != std::string_view::npos && !underscoresSeparateDigits(text)) return std::nullopt;
  std::string digits;
  for (const char c : text) {
    if (c != '_') digits += c;
  }
  int radix = 10;
  std::size_t start = 0;
  if (digits.size() > 1 && digits[0] == '0') {
    const char marker = lowerAscii(digits[1]);
    // "0x1F" is read from index 2 in base 16 as 31, and "017" from index 1 in base 8 as 15. "08"
    // fails, as 8 is no octal digit.
    radix = marker == 'x' ? 16 : marker == 'o' ? 8 : marker == 'b' ? 2 : 8;
    start = radix == 8 && marker != 'o' ? 1 : 2;
  }
  const char* first = digits.data() + start;
  const char* last = digits.data() + digits.size();
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(first, last, magnitude, radix);
  // All digits must be used and there must be at least one, so "0x" and "12k" are refused. A
  // second sign fails as well, because from_chars takes no minus for an unsigned type.
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  // The negative side reaches one further, to -9223372036854775808; the unsigned negation below
  // handles that value without overflow.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The text of a value as usage shows it; empty for the zero value, which usage leaves out.
std::string defaultText(const std::string& value) { return value.empty() ? "" : Quote(value); }
std::string defaultText(bool value) { return value ? "true" : ""; }
std::string defaultText(std::int64_t value) { return value == 0 ? "" : std::to_string(value); }
std::string defaultText(std::chrono::nanoseconds value) { return value.count() == 0 ? "" : formatDuration(value); }

std::string_view typeName(const std::string&) { return "texto"; }
// The empty word makes Usage print a bool without a type, matching that it takes no separate
// value.
std::string_view typeName(bool) { return ""; }
std::string_view typeName(std::int64_t) { return "inteiro"; }
std::string_view typeName(std::chrono::nanoseconds) { return "duração"; }

std::string indentContinuationLines(std::string_view help) {
  std::string out;
  for (const char c : help) {
    out += c;
    // The same indent that Usage puts before help on its own line, so further lines align with it.
    if (c == '\n') out += "    \t";
  }
  return out;
}

}  // namespace

FlagSet::FlagSet(std::string programName) : programName_(std::move(programName)) {}

template <class T>
const T* FlagSet::define(std::string name, T defaultValue, std::string help) {
  assert(find(name) == nullptr && "option defined twice");
  flags_.push_back(std::make_unique<Flag>(Flag{std::move(name), std::move(help), defaultValue, defaultValue}));
  // The address points inside the variant, so it holds only while the variant keeps this type;
  // Parse assigns the held value in place and never switches the type.
  return &std::get<T>(flags_.back()->value);
}

const std::string* FlagSet::String(std::string name, std::string defaultValue, std::string help) {
  return define<std::string>(std::move(name), std::move(defaultValue), std::move(help));
}

const bool* FlagSet::Bool(std::string name, bool defaultValue, std::string help) {
  return define<bool>(std::move(name), defaultValue, std::move(help));
}

const std::int64_t* FlagSet::Int(std::string name, std::int64_t defaultValue, std::string help) {
  return define<std::int64_t>(std::move(name), defaultValue, std::move(help));
}

const std::chrono::nanoseconds* FlagSet::Duration(std::string name, std::chrono::nanoseconds defaultValue,
                                                  std::string help) {
  return define<std::chrono::nanoseconds>(std::move(name), defaultValue, std::move(help));
}

FlagSet::Flag* FlagSet::find(std::string_view name) {
  for (const auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

// Usage is built at the moment of failure and shows defaults, not the values parsed so far.
ParseOutcome FlagSet::failure(std::string problem) const {
  ParseOutcome outcome{ParseStatus::ParseStatusFailed, std::move(problem), {}};
  outcome.text = outcome.problem + "\n" + Usage();
  return outcome;
}

ParseOutcome FlagSet::Parse(std::span<const std::string> args) {
  // Only the positional arguments start afresh; option values from an earlier call stay unless
  // they are given again.
  positional_.clear();
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string_view arg = args[next];
    // An empty argument, a lone "-" or a word without a dash ends the options and stays as the
    // first positional argument.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options
        ++next;
        break;
      }
    }
    std::string_view name = arg.substr(dashes);
    // Refuses forms such as "---x" and "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') return failure(Sprintf("opção malformada: %s", arg));
    ++next;

    std::optional<std::string_view> value;
    // Only the first "=" splits, so "-name=a=b" has the value "a=b". "-name=" has an empty value,
    // which differs from having none.
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    Flag* flag = find(name);
    if (flag == nullptr) {
      // Reached only when the program has not defined the name itself, so its own "h" or "help"
      // option takes precedence.
      if (name == "h" || name == "help") return ParseOutcome{ParseStatus::ParseStatusHelp, {}, Usage()};
      return failure(Sprintf("opção desconhecida: -%s", name));
    }

    if (auto* boolean = std::get_if<bool>(&flag->value)) {
      // The next argument is never consumed here: "-v false" sets v to true and leaves "false" to
      // end the options.
      const auto parsed = value ? parseBool(*value) : std::optional<bool>(true);
      if (!parsed) return failure(Sprintf("valor booleano inválido %q para -%s", *value, name));
      *boolean = *parsed;
      continue;
    }
    if (!value) {
      if (next == args.size()) return failure(Sprintf("a opção -%s precisa de um valor", name));
      // Taken whatever it looks like, so "-n -5" works and a value may start with a dash.
      value = args[next++];
    }
    // The branch follows the type the variant holds. A value that does not parse leaves the
    // current one untouched, while options read before it keep their new values.
    const bool stored = std::visit(
        [&](auto& current) {
          using T = std::decay_t<decltype(current)>;
          if constexpr (std::is_same_v<T, std::string>) {
            current = std::string(*value);
            return true;
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            const auto parsed = parseInt(*value);
            if (parsed) current = *parsed;
            return parsed.has_value();
          } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
            const auto parsed = parseDuration(*value);
            if (parsed) current = *parsed;
            return parsed.has_value();
          } else {
            return false;  // bools were handled above
          }
        },
        flag->value);
    if (!stored) return failure(Sprintf("valor inválido %q para a opção -%s", *value, name));
  }
  // Runs only on success; after a failure or a help request Args stays empty.
  positional_.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return {};
}

std::string FlagSet::Usage() const {
  std::string out = programName_.empty() ? "Uso:\n" : "Uso de " + programName_ + ":\n";
  for (const auto& flag : flags_) {
    std::string line = "  -" + flag->name;
    // Reads defaultValue rather than value, so the text is the same before and after Parse.
    const std::string_view type = std::visit([](const auto& v) { return typeName(v); }, flag->defaultValue);
    if (!type.empty()) {
      line += ' ';
      line += type;
    }
    // A one-letter bool fits its help on the same line, as Go's usage does.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += indentContinuationLines(flag->help);
    const std::string shown = std::visit([](const auto& v) { return defaultText(v); }, flag->defaultValue);
    if (!shown.empty()) line += " (padrão " + shown + ")";
    out += line + "\n";
  }
  return out;
}

}  // namespace base
