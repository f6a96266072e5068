/*
 * Pins the router's line protocol in both directions: a struct encodes to one exact JSON line
 * ended by a newline, and a line decodes to a struct or to an error. Commands make the round trip
 * through EncodeLine and DecodeCommand, while events are encoded and decoded in separate tests
 * because decoding accepts looser text than encoding writes.
 */
#include "routerproto/routerproto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RouterProtoCommand, WritesKeysInOrderAndLeavesEmptyOnesOut) {
  struct Case {
    const char* name;
    routerproto::Command command;
    const char* line;
  };
  const Case cases[] = {
      {"quit", {.Cmd = "quit"}, "{\"cmd\":\"quit\"}\n"},
      {"up with a key only", {.Cmd = "up", .AuthKey = "k"}, "{\"cmd\":\"up\",\"authKey\":\"k\"}\n"},
      {"up with everything",
       {.Cmd = "up", .AuthKey = "k", .Hostname = "h", .Dir = "C:\\estado", .Ephemeral = true},
       "{\"cmd\":\"up\",\"authKey\":\"k\",\"hostname\":\"h\",\"dir\":\"C:\\\\estado\",\"ephemeral\":true}\n"},
      {"not ephemeral", {.Cmd = "up", .Hostname = "h", .Ephemeral = false}, "{\"cmd\":\"up\",\"hostname\":\"h\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole text is compared, so key order, the newline and escaping all count: the single
    // backslash held in Dir goes out as two.
    EXPECT_EQ(routerproto::EncodeLine(c.command), c.line);
    // Keys left off the line must come back as empty strings or false, so a key-only "up" still
    // matches field by field.
    auto back = routerproto::DecodeCommand(c.line);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->Cmd, c.command.Cmd);
    EXPECT_EQ(back->AuthKey, c.command.AuthKey);
    EXPECT_EQ(back->Hostname, c.command.Hostname);
    EXPECT_EQ(back->Dir, c.command.Dir);
    EXPECT_EQ(back->Ephemeral, c.command.Ephemeral);
  }
}

TEST(RouterProtoEvent, WritesKeysInOrderAndLeavesEmptyOnesOut) {
  EXPECT_EQ(routerproto::EncodeLine({.Ev = "ready", .Msg = "m", .Detail = "d", .Port = 41000, .Token = "t"}),
            "{\"ev\":\"ready\",\"msg\":\"m\",\"detail\":\"d\",\"port\":41000,\"token\":\"t\"}\n");
  EXPECT_EQ(routerproto::EncodeLine({.Ev = "log", .Msg = "olá"}), "{\"ev\":\"log\",\"msg\":\"olá\"}\n");
  // An unset Port is left out like an empty string, not written as 0.
  EXPECT_EQ(routerproto::EncodeLine({.Ev = "ready"}), "{\"ev\":\"ready\"}\n");
}

TEST(RouterProtoEvent, ReadsWhatARouterMayWrite) {
  // Keys without regard to letter case and unknown keys skipped, as the router's own encoder and
  // future routers may differ.
  auto ready =
      routerproto::DecodeEvent("{\"EV\":\"ready\",\"Port\":41000,\"token\":\"t\",\"detail\":\"nó\",\"extra\":[1,2]}\n");
  ASSERT_TRUE(ready) << ready.error().message();
  EXPECT_EQ(ready->Ev, "ready");
  EXPECT_EQ(ready->Port, 41000);
  EXPECT_EQ(ready->Token, "t");
  EXPECT_EQ(ready->Detail, "nó");
  EXPECT_EQ(ready->Msg, "");
}

TEST(RouterProtoEvent, RefusesLinesThatAreNotEventObjects) {
  // Valid JSON is not enough: an array, a bare string and a port given as text are refused, as is
  // an object missing its closing brace.
  for (const char* line :
       {"", "texto solto", "[1,2]", "\"ready\"", "{\"ev\":\"ready\",\"port\":\"41000\"}", "{\"ev\":\"ready\""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(routerproto::DecodeEvent(line));
  }
}

}  // namespace
