// The router's line records: commands from the launcher on the router's standard input and
// events from the router on its standard output, one JSON object per line ended by "\n".
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "base/errors.h"
#include "base/json.h"

namespace routerproto {

// Every member has an initializer, so designated initializers may name only what they set.

// Launcher to router: "up" (join with this key, name and state folder) and "quit".
struct Command {
  std::string Cmd{};
  std::string AuthKey{};
  std::string Hostname{};
  std::string Dir{};
  bool Ephemeral = false;
  static constexpr auto fields() {
    using base::json::field;
    using base::json::omitempty;
    return std::tuple{field("cmd", &Command::Cmd), field("authKey", &Command::AuthKey, omitempty),
                      field("hostname", &Command::Hostname, omitempty), field("dir", &Command::Dir, omitempty),
                      field("ephemeral", &Command::Ephemeral, omitempty)};
  }
};

// Router to launcher: "log" (Msg), "error" (Msg) and "ready" (Port and Token of the local DIAL
// service, Detail describing the node).
struct Event {
  std::string Ev{};
  std::string Msg{};
  std::string Detail{};
  int Port = 0;
  std::string Token{};
  static constexpr auto fields() {
    using base::json::field;
    using base::json::omitempty;
    return std::tuple{field("ev", &Event::Ev), field("msg", &Event::Msg, omitempty),
                      field("detail", &Event::Detail, omitempty), field("port", &Event::Port, omitempty),
                      field("token", &Event::Token, omitempty)};
  }
};

// The record as one line, "\n" included.
std::string EncodeLine(const Command& command);
std::string EncodeLine(const Event& event);

// A line (with or without its "\n") back into a record; text that is not such an object fails.
base::Result<Command> DecodeCommand(std::string_view line);
base::Result<Event> DecodeEvent(std::string_view line);

}  // namespace routerproto
