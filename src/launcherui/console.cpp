#include "launcherui/console.h"

#include <atomic>
#include <memory>
#include <thread>

#include "base/format.h"
#include "launcherui/console_text.h"
#include "launcherui/controller.h"
#include "launcherui/paint_layout.h"
#include "launcherui/task_queue.h"
#include "sys/terminal.h"

namespace launcherui {

namespace {

using namespace std::chrono_literals;

// How often running bars move on a terminal, and how long a read of the input may wait, which
// bounds how long closing waits for the reader.
constexpr auto kFrameInterval = 200ms;
constexpr auto kReadWait = 100ms;
// Off a terminal, how often the running progress is printed while nothing else changes.
constexpr auto kProgressEvery = 3s;

// What the reader thread hands the UI thread: keys, an unknown line, or the end of input.
struct InputEvent {
  std::vector<int> keys;
  std::optional<std::string> unknownLine;
};

class Console {
 public:
  Console(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log, const ConsoleIO& io)
      : title_(title),
        io_(io),
        queue_(std::make_shared<TaskQueue>()),
        controller_(engine, log,
                    Frontend{.post = [queue = queue_](std::function<void()> task) { queue->post(std::move(task)); },
                             .show = [this](const View&) { onShow(); },
                             .close = [this] { closed_ = true; },
                             .openOptions = {}}) {}

  bool run() {
    if (io_.terminal) io_.write("\x1b]0;" + title_ + "\x07\x1b[?25l\x1b[2J");
    std::thread reader([this] { readInput(); });
    controller_.Start();
    // A close that comes while Play is under way waits for its answer: the game may be starting,
    // and the entry must not quit the engine under it.
    while (!closed_ || controller_.playPending()) {
      const bool animating = io_.terminal && controller_.view().Animate;
      std::function<void()> task = queue_->next(animating ? std::optional(kFrameInterval) : std::nullopt);
      if (task) {
        task();
      } else {
        draw();
      }
    }
    // The controller's late answers and the engine's late changes go nowhere from here on.
    queue_->close();
    stopReading_ = true;
    reader.join();
    if (io_.terminal) io_.write("\x1b[?25h");
    return controller_.played();
  }

 private:
  void onShow() {
    draw();
    // Nothing can change any more once the engine has finished.
    if (controller_.settled()) closed_ = true;
  }

  void draw() {
    if (!io_.terminal) {
      const std::string changes = changes_.next(controller_.view(), title_, std::chrono::steady_clock::now());
      if (!changes.empty()) io_.write(changes);
      return;
    }
    const std::string screen =
        renderView(controller_.view(), title_, {.ansi = true, .sweep = sweepPhase(std::chrono::system_clock::now())});
    std::string frame = "\x1b[H";
    for (std::size_t start = 0; start < screen.size();) {
      const std::size_t end = screen.find('\n', start);
      frame += screen.substr(start, end - start) + "\x1b[K\n";
      start = end + 1;
    }
    io_.write(frame + "\x1b[J");
  }

  // Reader thread: never touches the UI, only posts to it.
  void readInput() {
    std::string pending;  // an unfinished line
    while (!stopReading_) {
      const std::optional<std::string> bytes = io_.read(kReadWait);
      if (!bytes) {
        InputEvent end;
        if (!io_.terminal && !pending.empty()) end = lineEvent(pending);
        end.keys.push_back(KeyClose);
        deliver(std::move(end));
        return;
      }
      if (io_.terminal) {
        deliver({terminalKeys(*bytes), std::nullopt});
        continue;
      }
      pending += *bytes;
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        deliver(lineEvent(pending.substr(0, end)));
        pending.erase(0, end + 1);
      }
    }
  }

  static InputEvent lineEvent(std::string line) {
    if (line.ends_with('\r')) line.pop_back();
    if (const std::optional<int> key = lineKey(line)) return {{*key}, std::nullopt};
    return {{}, std::move(line)};
  }

  void deliver(InputEvent event) {
    if (event.keys.empty() && !event.unknownLine) return;
    queue_->post([this, event = std::move(event)] {
      if (event.unknownLine) {
        io_.write(base::Sprintf("comando desconhecido: %q (use enter, space, esc, q, r, o, s, k ou u)\n",
                                *event.unknownLine));
      }
      for (const int key : event.keys) {
        if (closed_) return;
        if (key == KeyClose) {
          closed_ = true;
        } else {
          controller_.key(key);
        }
      }
    });
  }

  const std::string title_;
  const ConsoleIO& io_;
  const std::shared_ptr<TaskQueue> queue_;
  ChangePrinter changes_{kProgressEvery};
  bool closed_ = false;
  std::atomic<bool> stopReading_ = false;
  Controller controller_;  // last: goes first, while what its callbacks use still lives
};

}  // namespace

bool runConsole(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log, const ConsoleIO& io) {
  Console console(engine, title, log, io);
  return console.run();
}

base::Result<bool> RunConsole(launcher::Launcher& engine, const std::string& title, const base::LogFunc& log) {
  const bool terminal = sys::stdinIsTerminal() && sys::stdoutIsTerminal();
  base::Result<std::unique_ptr<sys::StdConsole>> console = sys::StdConsole::open(terminal);
  if (!console) return base::fail(console.error());
  sys::StdConsole& stdio = **console;
  const ConsoleIO io{.read = [&stdio](std::chrono::milliseconds limit) { return stdio.read(limit); },
                     .write = [&stdio](std::string_view text) { stdio.write(text); },
                     .terminal = terminal};
  return runConsole(engine, title, log, io);
}

}  // namespace launcherui
