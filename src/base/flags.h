// Command-line options with the usual single-or-double-dash rules (those of Go's flag package):
//   -name=value, -name value, --name value; a bool option alone means true, and takes a value
//   only after "=" (-x=false); "--" ends the options; the first argument that is not an option
//   ends them too, and it and the rest are positional.
// Parse never prints and never exits: the program decides where the text goes and how to exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

enum class ParseStatus {
  ParseStatusOk,
  ParseStatusHelp,    // -h or -help: show `text` and exit with status 0
  ParseStatusFailed,  // a bad option: show `text` and exit with status 2
};

struct ParseOutcome {
  ParseStatus status = ParseStatus::ParseStatusOk;
  std::string problem;  // what was wrong, one line; empty unless failed
  std::string text;     // for standard error: the problem and the usage, or the usage alone

  bool ok() const { return status == ParseStatus::ParseStatusOk; }
  int exitStatus() const { return status == ParseStatus::ParseStatusFailed ? 2 : 0; }
};

class FlagSet {
 public:
  explicit FlagSet(std::string programName);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Define an option and give the place its value is kept, valid as long as the set. Each name
  // is defined once.
  const std::string* String(std::string name, std::string defaultValue, std::string help);
  const bool* Bool(std::string name, bool defaultValue, std::string help);
  const std::int64_t* Int(std::string name, std::int64_t defaultValue, std::string help);
  const std::chrono::nanoseconds* Duration(std::string name, std::chrono::nanoseconds defaultValue,
                                           std::string help);

  // Reads the arguments that follow the program name.
  ParseOutcome Parse(std::span<const std::string> args);

  // The arguments left after the options.
  const std::vector<std::string>& Args() const { return positional_; }

  // "Uso de NAME:" and every option in definition order, each with its help text and its
  // default when that is not the zero value.
  std::string Usage() const;

 private:
  using Value = std::variant<std::string, bool, std::int64_t, std::chrono::nanoseconds>;
  struct Flag {
    std::string name;
    std::string help;
    Value value;
    Value defaultValue;
  };

  template <class T>
  const T* define(std::string name, T defaultValue, std::string help);
  Flag* find(std::string_view name);
  ParseOutcome failure(std::string problem) const;

  std::string programName_;
  std::vector<std::unique_ptr<Flag>> flags_;  // by pointer, so handed-out addresses stay valid
  std::vector<std::string> positional_;
};

}  // namespace base
