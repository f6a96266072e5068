// Child processes on Linux: posix_spawn, a socket pair for standard input (so a write to a child
// that has gone fails with EPIPE instead of raising SIGPIPE), a pipe for standard output, and
// one waiter thread per child that is the only place the child is reaped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/signal.h"
#include "sys/process.h"

extern char** environ;

namespace sys {

namespace {

std::string errnoText(int code) {
  std::string text = std::generic_category().message(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Descriptors closed on every path, including a failed start.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The inherited environment without the removed variables, the extra ones replacing or adding
// to it.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool dropped = std::ranges::find(options.removedEnv, name) != options.removedEnv.end();
    for (const auto& extra : options.extraEnv) dropped = dropped || extra.first == name;
    if (!dropped) entries.emplace_back(text);
  }
  for (const auto& [name, value] : options.extraEnv) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return kKilledStatusBase + WTERMSIG(raw);
  return -1;
}

}  // namespace

struct Process::Impl {
  ~Impl() {
    kill();
    if (waiter.joinable()) waiter.join();
  }

  // Waits without reaping, so kill() can still trust the pid, then reaps under the lock.
  void reap() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int raw = 0;
    {
      std::lock_guard lock(mu);
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      status = statusOf(raw);
      reaped = true;
    }
    exited.close();
  }

  void kill() {
    std::lock_guard lock(mu);
    if (!reaped && pid > 0) ::kill(pid, SIGKILL);  // pid 0 would be our own process group
  }

  pid_t pid = 0;
  Fd stdinFd;   // our end of the socket pair
  Fd stdoutFd;  // read end of the pipe
  Fd wakeRead;  // readable once stopReading() was called; never drained
  Fd wakeWrite;
  std::mutex mu;
  bool reaped = false;  // guarded by mu
  int status = -1;      // guarded by mu, set before `exited` closes
  base::Signal exited;
  std::thread waiter;
};

base::Result<std::unique_ptr<Process>> Process::start(const ProcessOptions& options) {
  const auto failed = [&](std::string_view call, int code) {
    return base::fail(base::Errorf("start %s: %s%s", options.exe, call, errnoText(code)));
  };
  auto impl = std::make_unique<Impl>();

  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions)) return failed("", rc);
  struct ActionsGuard {
    posix_spawn_file_actions_t* actions;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
  } actionsGuard{&actions};

  Fd childStdin;
  Fd childStdout;
  if (options.pipeStdin) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return failed("socketpair: ", errno);
    impl->stdinFd = Fd(pair[0]);
    childStdin = Fd(pair[1]);
    ::shutdown(pair[0], SHUT_RD);  // our end only writes
    posix_spawn_file_actions_adddup2(&actions, childStdin.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.pipeStdout) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return failed("pipe: ", errno);
    impl->stdoutFd = Fd(ends[0]);
    childStdout = Fd(ends[1]);
    posix_spawn_file_actions_adddup2(&actions, childStdout.get(), STDOUT_FILENO);
    if (::pipe2(ends, O_CLOEXEC) != 0) return failed("pipe: ", errno);
    impl->wakeRead = Fd(ends[0]);
    impl->wakeWrite = Fd(ends[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

  std::vector<std::string> argv{options.exe};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  auto envp = childEnvironment(options);
  auto argPointers = pointersTo(argv);
  auto envPointers = pointersTo(envp);
  // glibc's posix_spawn reports a failed exec (missing file, bad folder) as its result.
  if (const int rc = ::posix_spawn(&impl->pid, options.exe.c_str(), &actions, nullptr, argPointers.data(),
                                   envPointers.data())) {
    return failed("", rc);
  }
  // The child holds its own copies now.
  childStdin.reset();
  childStdout.reset();

  Impl* raw = impl.get();
  try {
    impl->waiter = std::thread([raw] { raw->reap(); });
  } catch (const std::system_error& err) {
    raw->kill();
    raw->reap();
    return base::fail(base::Errorf("start %s: waiter thread: %s", options.exe, err.what()));
  }
  return std::make_unique<Process>(std::move(impl));
}

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::~Process() = default;

base::Error Process::writeStdin(std::string_view data) {
  if (!impl_->stdinFd) return base::errors::New("write to child's stdin: no pipe");
  while (!data.empty()) {
    const auto sent = ::send(impl_->stdinFd.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return base::Errorf("write to child's stdin: %s", errnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

void Process::closeStdin() { impl_->stdinFd.reset(); }

base::Result<std::size_t> Process::readStdout(std::span<char> buffer) {
  if (!impl_->stdoutFd) return base::fail(base::errors::New("read child's stdout: no pipe"));
  for (;;) {
    // Output first: after stopReading() what is already in the pipe is still delivered.
    pollfd fds[] = {{impl_->stdoutFd.get(), POLLIN, 0}, {impl_->wakeRead.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::Errorf("read child's stdout: %s", errnoText(errno)));
    }
    if (fds[0].revents == 0) return 0;  // only the wake-up: stopped, nothing left
    const auto got = ::read(impl_->stdoutFd.get(), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return base::fail(base::Errorf("read child's stdout: %s", errnoText(errno)));
  }
}

void Process::stopReading() {
  if (!impl_->wakeWrite) return;
  while (::write(impl_->wakeWrite.get(), "x", 1) < 0 && errno == EINTR) {
  }
}

int Process::pid() const { return impl_->pid; }

void Process::kill() { impl_->kill(); }

std::optional<int> Process::waitFor(std::chrono::steady_clock::duration limit) {
  if (!impl_->exited.waitFor(limit)) return std::nullopt;
  std::lock_guard lock(impl_->mu);
  return impl_->status;
}

int Process::wait() {
  impl_->exited.wait();
  std::lock_guard lock(impl_->mu);
  return impl_->status;
}

base::Result<std::string> executablePath() {
  std::string path(PATH_MAX, '\0');
  const auto length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length < 0) return base::fail(base::Errorf("executable path: %s", errnoText(errno)));
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace sys
