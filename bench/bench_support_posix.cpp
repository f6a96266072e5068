// The parts of the benchmarks' support that read processor times, which only the native build has.
#include <sys/resource.h>

#include "bench_support.h"
#include "sys/process.h"

namespace bench {

namespace {

// User and system time add up as fractional seconds: 1 s 500000 µs and 0 s 250000 µs give 1.75.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

double ownCpuSeconds() { return cpuSeconds(RUSAGE_SELF); }
double childrenCpuSeconds() { return cpuSeconds(RUSAGE_CHILDREN); }

ToolRun runTool(const std::string& exe, const std::vector<std::string>& args) {
  // The children's total is cumulative, so this run's share is a difference; another child waited
  // for in between would be counted too.
  const double cpuBefore = childrenCpuSeconds();
  const auto start = Clock::now();
  auto child = must(sys::Process::start({.exe = exe,
                                         .args = args,
                                         .workDir = {},
                                         .extraEnv = {},
                                         .removedEnv = {},
                                         .pipeStdin = false,
                                         .pipeStdout = true,
                                         .hideWindow = false}),
                    "start " + exe);
  ToolRun run;
  char buffer[4096];
  for (;;) {
    const auto got = must(child->readStdout(buffer), "read from " + exe);
    // Zero bytes means the output has ended. Reading that far before waiting matters: a tool that
    // fills the pipe would block and never exit.
    if (got == 0) break;
    run.output.append(buffer, got);
  }
  // Must come before the second processor reading, since a child's time joins the total only once
  // it has been waited for.
  const int status = child->wait();
  run.seconds = secondsSince(start);
  run.cpuSeconds = childrenCpuSeconds() - cpuBefore;
  if (status != 0) throw std::runtime_error(base::Sprintf("%s ended with status %d", exe, status));
  return run;
}

}  // namespace bench
