/*
 * Converts commands and events to and from JSON lines; encoding appends the newline, while
 * decoding passes the line on as given, newline included.
 */
#include "routerproto/routerproto.h"

namespace routerproto {

std::string EncodeLine(const Command& command) { return base::json::encode(command) + "\n"; }

std::string EncodeLine(const Event& event) { return base::json::encode(event) + "\n"; }

base::Result<Command> DecodeCommand(std::string_view line) { return base::json::decode<Command>(line); }

base::Result<Event> DecodeEvent(std::string_view line) { return base::json::decode<Event>(line); }

}  // namespace routerproto
