// What the benchmarks share: stopping loudly on a failed setup step, medians, incompressible
// scratch files and timed runs of reference tools.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/format.h"

namespace bench {

using Clock = std::chrono::steady_clock;

template <class T>
T must(base::Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(base::Sprintf("%s: %v", what, result.error()));
  return std::move(*result);
}

inline void must(const base::Error& err, std::string_view what) {
  if (err) throw std::runtime_error(base::Sprintf("%s: %v", what, err));
}

double median(std::vector<double> values);

double secondsSince(Clock::time_point start);

// Processor seconds (user + system) used so far by this process, or by its children that have
// been waited for. On a machine shared with other work, these stay steady where wall time does not.
// These and runTool exist only in the native build.
double ownCpuSeconds();
double childrenCpuSeconds();

// `bytes` of pseudo-random content, so no layer can compress or skip it.
void writeRandomFile(const std::string& path, std::uint64_t bytes);

struct ToolRun {
  double seconds = 0;
  double cpuSeconds = 0;
  std::string output;  // its standard output
};

// Runs a reference tool to its end; a status other than 0 is an error.
ToolRun runTool(const std::string& exe, const std::vector<std::string>& args);

// The rounds of one contender moving the same number of bytes.
struct Series {
  std::string name;
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
  void add(double wall, double cpu) {
    seconds.push_back(wall);
    cpuSeconds.push_back(cpu);
  }
  double rate(std::uint64_t bytes) const;  // MiB/s of the median round
};

// One line per series: median MiB/s and median processor seconds.
void printSeries(std::uint64_t bytes, const std::vector<const Series*>& all);

// --name VALUE pairs after the program's name, each looked up in `known`.
struct Flag {
  std::string_view name;
  std::string* value;
};
void parseFlags(int argc, char** argv, const std::vector<Flag>& known);

// Runs a benchmark's body; what it throws is printed after the benchmark's name and gives status 1.
int runMain(const char* name, int (*run)(int, char**), int argc, char** argv);

}  // namespace bench
