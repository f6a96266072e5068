#include "network/router_client.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "base/format.h"
#include "base/redact.h"
#include "base/strings.h"
#include "network/bridge.h"
#include "publication/config.h"

namespace launcher {

namespace {

// Event lines are read with a 64 KiB buffer: a longer line stops the reading.
constexpr std::size_t kMaxEventLine = 65535;
// A DIAL answer holds at most this many bytes before its newline.
constexpr std::size_t kMaxStatusLine = 1023;

// The router's one-line answer to a DIAL request, read byte by byte so that nothing after the
// newline is taken from the stream that follows.
base::Result<std::string> readStatus(sys::TcpConn& conn) {
  std::string line;
  for (;;) {
    char byte = 0;
    auto got = conn.read(std::span(&byte, 1));
    if (!got) return base::fail(got.error());
    if (*got == 0) return base::fail(base::errors::New("EOF"));
    if (byte == '\n') break;
    if (line.size() == kMaxStatusLine) return base::fail(base::errors::New("resposta longa demais do roteador"));
    line += byte;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

// A refusal's text: the line without a leading "ERR" and without surrounding white space.
base::Error refusal(std::string_view line) {
  if (line.starts_with("ERR")) line.remove_prefix(3);
  return base::errors::New(std::string(base::trimSpace(line)));
}

// Writes the DIAL line and reads the answer.
base::Result<std::string> dialExchange(sys::TcpConn& conn, std::string_view token, std::string_view address) {
  if (base::Error err = conn.writeAll(base::Sprintf("DIAL %s %s\n", token, address))) return base::fail(err);
  return readStatus(conn);
}

}  // namespace

// Everything the event reader touches besides its own arguments; the reader holds it by
// shared_ptr so nothing it uses can be freed under it.
struct routerTailnet::shared {
  std::mutex mu;                      // guards the fields below and every write to the router's standard input
  std::shared_ptr<sys::Process> cmd;  // null when not running; its stdin is the command pipe
  std::thread reader;                 // the event reader of cmd
  std::thread exitWaiter;             // ends the reader's input once cmd has exited
  int port = 0;                       // the DIAL port; 0 while not ready
  std::string token;
};

struct routerTailnet::upResult {
  std::string detail;
  base::Error err;
};

// The outcome of joining, with room for one: the reader puts at most one and never waits.
class routerTailnet::resultQueue {
 public:
  void put(upResult result) {
    {
      std::lock_guard lock(mu_);
      if (!result_) result_ = std::move(result);
    }
    ready_.notify_all();
  }

  // The result, or nothing when ctx ends first.
  std::optional<upResult> wait(const base::Context& ctx) {
    // Declared before the lock so that it is released after it: its callback takes the lock.
    auto wakeOnCancel = ctx.onCancel([this] {
      std::lock_guard lock(mu_);
      ready_.notify_all();
    });
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return result_.has_value() || ctx.isDone(); });
    return result_;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::optional<upResult> result_;
};

TailnetFactory NewRouter(RouterOptions options) {
  return [options = std::move(options)](const Config& config) -> base::Result<std::shared_ptr<Tailnet>> {
    return std::make_shared<routerTailnet>(options, config.Tailscale.AuthKey);
  };
}

routerTailnet::routerTailnet(RouterOptions options, std::string authKey)
    : o_(std::move(options)), authKey_(std::move(authKey)), s_(std::make_shared<shared>()) {}

routerTailnet::~routerTailnet() { Close(); }

base::Result<std::string> routerTailnet::Up(const base::Context& ctx) {
  sys::ProcessOptions options;
  options.exe = o_.Exe;
  options.pipeStdin = true;
  options.pipeStdout = true;
  options.hideWindow = true;
  // The router faces the network and never talks to the host app: the bridge's token stays out
  // of its reach.
  options.removedEnv = {kBridgeURLEnv, kBridgeTokenEnv};
  auto started = sys::Process::start(options);
  if (!started) return base::fail(base::Errorf("não consegui abrir o tavuro-net (roteador): %v", started.error()));
  std::shared_ptr<sys::Process> process = std::move(*started);

  auto results = std::make_shared<resultQueue>();
  {
    // The reader starts under the lock so that Close always finds the process and its reader
    // together.
    std::lock_guard lock(s_->mu);
    s_->cmd = process;
    s_->reader = std::thread(readEvents, s_, process, results, o_.Logf);
    // A process the router started may keep its output open long after the router is gone; the
    // reader must not wait for it.
    s_->exitWaiter = std::thread([process] {
      process->wait();
      process->stopReading();
    });
  }

  // The auth key travels only on the router's standard input, never on its command line.
  routerproto::Command up{
      .Cmd = "up", .AuthKey = authKey_, .Hostname = o_.Hostname, .Dir = o_.Dir, .Ephemeral = o_.Ephemeral};
  if (base::Error err = send(up)) {
    Close();
    return base::fail(err);
  }

  auto result = results->wait(ctx);
  if (!result) {
    Close();
    return base::fail(ctx.err());
  }
  if (result->err) {
    Close();
    return base::fail(result->err);
  }
  return result->detail;
}

void routerTailnet::readEvents(std::shared_ptr<shared> state, std::shared_ptr<sys::Process> process,
                               std::shared_ptr<resultQueue> results, base::LogFunc logf) {
  bool resultSent = false;
  const auto handle = [&](std::string_view line) {
    auto event = routerproto::DecodeEvent(line);
    if (!event) return;
    if (event->Ev == "log") {
      if (logf) logf(base::Redact(event->Msg));
    } else if (event->Ev == "error") {
      if (!resultSent) results->put({.detail = {}, .err = base::errors::New(event->Msg)});
      resultSent = true;
    } else if (event->Ev == "ready") {
      {
        std::lock_guard lock(state->mu);
        // A late "ready" must not revive an instance that Close has already taken down.
        if (state->cmd == process) {
          state->port = event->Port;
          state->token = event->Token;
        }
      }
      if (!resultSent) results->put({.detail = event->Detail, .err = {}});
      resultSent = true;
    }
  };

  std::string pending;  // bytes of the line not yet ended
  std::array<char, 4096> buffer;
  for (bool reading = true; reading;) {
    auto got = process->readStdout(buffer);
    if (!got || *got == 0) {
      if (!pending.empty()) handle(pending);  // a last line without its newline
      break;
    }
    pending.append(buffer.data(), *got);
    std::size_t start = 0;
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, newline - start);
      start = newline + 1;
      if (line.size() > kMaxEventLine) {
        reading = false;
        break;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      handle(line);
    }
    pending.erase(0, start);
    if (pending.size() > kMaxEventLine) reading = false;
  }
  if (!resultSent)
    results->put({.detail = {}, .err = base::errors::New("o tavuro-net (roteador) fechou sem responder")});
}

base::Error routerTailnet::send(const routerproto::Command& command) {
  const std::string line = routerproto::EncodeLine(command);
  std::lock_guard lock(s_->mu);
  if (!s_->cmd) return base::errors::New("roteador não está aberto");
  return s_->cmd->writeStdin(line);
}

base::Result<std::unique_ptr<sys::TcpConn>> routerTailnet::Dial(const base::Context& ctx, std::string_view /*network*/,
                                                                std::string_view address) {
  int port = 0;
  std::string token;
  {
    std::lock_guard lock(s_->mu);
    port = s_->port;
    token = s_->token;
  }
  if (port == 0) return base::fail(base::errors::New("roteador ainda não está pronto"));

  auto dialed = sys::dialTcp(ctx, base::Sprintf("127.0.0.1:%d", port));
  if (!dialed) return base::fail(dialed.error());
  std::unique_ptr<sys::TcpConn> conn = std::move(*dialed);

  // Closing the connection is what unblocks the exchange when ctx ends; the watcher is gone
  // before Dial returns, so a later end of ctx never touches the connection handed out.
  auto watcher = ctx.onCancel([raw = conn.get()] { raw->close(); });
  auto answer = dialExchange(*conn, token, address);
  watcher.release();

  // Also when the answer did arrive: the watcher may have closed the connection just after it.
  if (base::Error ended = ctx.err()) {
    conn->close();
    return base::fail(ended);
  }
  if (!answer) {
    conn->close();
    return base::fail(answer.error());
  }
  if (*answer != "OK") {
    conn->close();
    return base::fail(refusal(*answer));
  }
  return conn;
}

base::Error routerTailnet::Close() {
  std::shared_ptr<sys::Process> process;
  std::thread reader;
  std::thread exitWaiter;
  {
    std::lock_guard lock(s_->mu);
    process = std::move(s_->cmd);
    reader = std::move(s_->reader);
    exitWaiter = std::move(s_->exitWaiter);
    s_->port = 0;
    s_->token.clear();
  }
  if (!process) return {};

  // Nobody else writes any more: the process was taken out of the shared state under the lock.
  (void)process->writeStdin(routerproto::EncodeLine(routerproto::Command{.Cmd = "quit"}));
  process->closeStdin();
  if (!process->waitFor(o_.QuitGrace)) {
    process->kill();
    process->wait();
  }
  // The exited router's output ends, and with it the reader, whoever else still holds the pipe.
  exitWaiter.join();
  reader.join();
  return {};
}

}  // namespace launcher
