// tavuro-net de teste: a stand-in for the router, for the tests and the demo. It speaks the
// launcher's protocol but joins no tailnet: a DIAL is connected straight to the address it names,
// so on one machine it reaches loopback services.
//
// Its behaviour is scripted by the environment variable TAVURO_NET_SCRIPT, a comma-separated list
// of directives (values cannot hold a comma; in them "\n", "\r" and "\\" are escapes).
//
// The answer to "up" is the list of these, run in the order written:
//   log=TEXT        a "log" event with TEXT
//   log-bytes=N     a "log" event whose message is N times "x" (a line of N + 21 bytes)
//   log-up          a "log" event with the "up" line as it arrived
//   log-args        a "log" event "args:" followed by " [ARG]" for each command-line argument
//   log-env=NAME    a "log" event "env NAME=VALUE", or "env NAME ausente" when it is not set
//   delay=DURATION  a pause, e.g. 300ms
//   error=TEXT      an "error" event
//   ready           a new DIAL port and token, announced in a "ready" event; the previous port
//                   stops listening
//   exit            exit at once
//   leave-child=DURATION  start a copy of this program that shares its standard output and
//                   holds it open for DURATION after this one has gone
// With no ready, error, exit or silent in the script, a ready ends the answer; "silent" only
// stops that, so the router then never answers.
//
// Settings:
//   ignore-quit     keep running after "quit" and after the end of standard input (only a kill
//                   ends it)
//   dial-reply=RAW  answer every DIAL with these bytes instead of "OK\n"; when they begin with
//                   "OK" the connection is relayed afterwards; "long" sends 1,024 bytes and no
//                   newline
//   dial-stall      read each DIAL request, connect to the address it names, and never answer
//   watch=ADDR      connect to ADDR at start and keep the connection until the process ends, so a
//                   test sees the exit as the end of that stream
//
// Without the variable it joins nothing and answers "up" with a ready at once.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "binary_stdout.h"
#include "leave_child.h"
#include "base/context.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/hex.h"
#include "routerproto/routerproto.h"
#include "sys/crypto.h"
#include "sys/net.h"

namespace {

using namespace std::chrono_literals;

struct Step {
  std::string verb;
  std::string value;
};

struct Script {
  std::vector<Step> answer;  // to "up"
  bool ignoreQuit = false;
  std::optional<std::string> dialReply;
  bool dialStall = false;
  std::string watch;
};

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

Script parseScript(std::string_view text) {
  Script script;
  bool answered = false;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const auto equals = item.find('=');
    const std::string verb(item.substr(0, equals));
    const std::string value = equals == std::string_view::npos ? "" : unescape(item.substr(equals + 1));
    if (verb == "ignore-quit") {
      script.ignoreQuit = true;
    } else if (verb == "dial-reply") {
      script.dialReply = value == "long" ? std::string(1024, 'x') : value;
    } else if (verb == "dial-stall") {
      script.dialStall = true;
    } else if (verb == "watch") {
      script.watch = value;
    } else if (verb == "silent") {
      answered = true;
    } else if (!verb.empty()) {
      answered = answered || verb == "ready" || verb == "error" || verb == "exit";
      script.answer.push_back({verb, value});
    }
  }
  if (!answered) script.answer.push_back({"ready", ""});
  return script;
}

// Only the main thread writes events.
void emit(const routerproto::Event& event) {
  const std::string line = routerproto::EncodeLine(event);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void exitNow() {
  std::fflush(stdout);
  // Connection threads may still run; nothing of theirs needs tearing down.
  std::_Exit(0);
}

// One line up to "\n", byte by byte so the relayed stream keeps everything after it.
std::optional<std::string> readLine(sys::TcpConn& conn) {
  std::string line;
  for (char byte = 0; line.size() < 4096;) {
    auto got = conn.read(std::span(&byte, 1));
    if (!got || *got == 0) return std::nullopt;
    if (byte == '\n') return line;
    line += byte;
  }
  return std::nullopt;
}

void drain(sys::TcpConn& conn) {
  std::array<char, 4096> buffer;
  for (;;) {
    auto got = conn.read(buffer);
    if (!got || *got == 0) return;
  }
}

void copy(sys::TcpConn& from, sys::TcpConn& to) {
  std::array<char, 16384> buffer;
  for (;;) {
    auto got = from.read(buffer);
    if (!got || *got == 0) break;
    if (to.writeAll(std::string_view(buffer.data(), *got))) break;
  }
  (void)to.closeWrite();
}

// Sends a final answer and waits for the launcher to hang up, so the answer is not cut by a reset.
void answerAndHangUp(sys::TcpConn& conn, std::string_view answer) {
  if (conn.writeAll(answer)) return;
  (void)conn.closeWrite();
  drain(conn);
}

void serveDial(std::unique_ptr<sys::TcpConn> conn, const Script& script, const std::string& token) {
  const auto request = readLine(*conn);
  if (!request) return;

  // "DIAL <token> <host:port>"
  const std::string_view line = *request;
  const auto space = line.find(' ', 5);
  if (!line.starts_with("DIAL ") || space == std::string_view::npos) {
    return answerAndHangUp(*conn, "ERR pedido inválido\n");
  }
  if (line.substr(5, space - 5) != token) return answerAndHangUp(*conn, "ERR token inválido\n");
  const std::string_view address = line.substr(space + 1);

  const std::string reply = script.dialReply.value_or("OK\n");
  if (!reply.starts_with("OK") && !script.dialStall) return answerAndHangUp(*conn, reply);

  auto [ctx, cancel] = base::withTimeout(base::Context::background(), 10s);
  auto target = sys::dialTcp(ctx, address);
  cancel();
  if (!target) return answerAndHangUp(*conn, "ERR " + target.error().message() + "\n");
  // The target sees the connection, so a test knows the request has been read.
  if (script.dialStall) return drain(*conn);
  if (conn->writeAll(reply)) return;

  std::thread back([&] { copy(**target, *conn); });
  copy(*conn, **target);
  back.join();
}

// One DIAL port: its listener and the token its requests must carry.
class DialPort {
 public:
  static std::unique_ptr<DialPort> open(const Script& script) {
    auto listener = sys::TcpListener::listen("127.0.0.1", 0);
    std::array<std::uint8_t, 16> secret{};
    if (!listener || sys::randomBytes(secret)) return nullptr;
    return std::unique_ptr<DialPort>(new DialPort(std::move(*listener), base::hexEncode(secret), script));
  }

  // The accept thread ends with the listener; the object stays until exit so it never dangles.
  void close() { listener_->close(); }
  int port() const { return listener_->port(); }
  const std::string& token() const { return token_; }

 private:
  DialPort(std::unique_ptr<sys::TcpListener> listener, std::string token, const Script& script)
      : listener_(std::move(listener)), token_(std::move(token)) {
    std::thread([this, &script] {
      for (;;) {
        auto accepted = listener_->accept();
        if (!accepted) return;
        std::thread(serveDial, std::move(*accepted), std::cref(script), std::cref(token_)).detach();
      }
    }).detach();
  }

  std::unique_ptr<sys::TcpListener> listener_;
  std::string token_;
};

// Runs the scripted answer to "up".
void answerUp(const Script& script, const std::string& upLine, const std::vector<std::string>& args,
              std::vector<std::unique_ptr<DialPort>>& ports) {
  for (const Step& step : script.answer) {
    if (step.verb == "log") {
      emit({.Ev = "log", .Msg = step.value});
    } else if (step.verb == "log-bytes") {
      emit({.Ev = "log", .Msg = std::string(std::strtoul(step.value.c_str(), nullptr, 10), 'x')});
    } else if (step.verb == "log-up") {
      emit({.Ev = "log", .Msg = upLine});
    } else if (step.verb == "log-args") {
      std::string text = "args:";
      for (const auto& arg : args) text += " [" + arg + "]";
      emit({.Ev = "log", .Msg = text});
    } else if (step.verb == "log-env") {
      const char* value = std::getenv(step.value.c_str());
      emit({.Ev = "log", .Msg = "env " + step.value + (value ? "=" + std::string(value) : " ausente")});
    } else if (step.verb == "delay") {
      if (auto pause = base::parseDuration(step.value)) std::this_thread::sleep_for(*pause);
    } else if (step.verb == "error") {
      emit({.Ev = "error", .Msg = step.value});
    } else if (step.verb == "ready") {
      auto port = DialPort::open(script);
      if (!port) {
        emit({.Ev = "error", .Msg = "tavuro-net de teste: não consegui abrir a porta local"});
        continue;
      }
      if (!ports.empty()) ports.back()->close();
      emit({.Ev = "ready", .Detail = "tavuro-net de teste (sem tailnet)", .Port = port->port(), .Token = port->token()});
      ports.push_back(std::move(port));
    } else if (step.verb == "exit") {
      exitNow();
    } else if (step.verb == "leave-child") {
      if (!leaveChild(step.value)) emit({.Ev = "error", .Msg = "tavuro-net de teste: não consegui deixar o filho"});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kHoldStdoutArg) {
    if (auto pause = base::parseDuration(argv[2])) std::this_thread::sleep_for(*pause);
    return 0;
  }
  useBinaryStdout();
  const char* scriptText = std::getenv("TAVURO_NET_SCRIPT");
  const Script script = parseScript(scriptText ? scriptText : "");
  const std::vector<std::string> args(argv + 1, argv + argc);

  std::unique_ptr<sys::TcpConn> watched;
  if (!script.watch.empty()) {
    auto conn = sys::dialTcp(base::Context::background(), script.watch);
    if (conn) watched = std::move(*conn);
  }

  std::vector<std::unique_ptr<DialPort>> ports;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.ends_with('\r')) line.pop_back();
    auto command = routerproto::DecodeCommand(line);
    if (!command) continue;
    if (command->Cmd == "up") answerUp(script, line, args, ports);
    if (command->Cmd == "quit" && !script.ignoreQuit) exitNow();
  }
  while (script.ignoreQuit) std::this_thread::sleep_for(1h);
  exitNow();
}
