/*
 * Turns raw timings into the figures the benchmarks print, and supplies their scratch data, flag
 * parsing and error exit. A benchmark adds its rounds to a Series, and printSeries reduces each
 * one to medians. Failures are thrown and end in runMain, which makes them a message and status 1.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>

#include "base/files.h"

namespace bench {

double median(std::vector<double> values) {
  if (values.empty()) throw std::runtime_error("no measurements");
  std::ranges::sort(values);
  // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
  return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void writeRandomFile(const std::string& path, std::uint64_t bytes) {
  std::ofstream out(base::fsPath(path), std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // The fixed start state makes the content the same on every run.
  std::uint64_t state = 0x9e3779b97f4a7c15;
  for (std::uint64_t left = bytes; left > 0 && out;) {
    for (auto& word : block) {  // splitmix64
      std::uint64_t z = (state += 0x9e3779b97f4a7c15);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
      z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
      word = z ^ (z >> 31);
    }
    const auto n = std::min<std::uint64_t>(left, block.size() * sizeof(block[0]));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
  // Closing flushes what is still buffered, so a write that fails only then is caught by the check
  // below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

double Series::rate(std::uint64_t bytes) const { return static_cast<double>(bytes) / 1048576.0 / median(seconds); }

void printSeries(std::uint64_t bytes, const std::vector<const Series*>& all) {
  std::printf("%-32s %10s %10s\n", "", "MiB/s", "CPU s");
  for (const Series* series : all) {
    std::printf("%-32s %10.0f %10.2f\n", series->name.c_str(), series->rate(bytes), median(series->cpuSeconds));
  }
}

void parseFlags(int argc, char** argv, const std::vector<Flag>& known) {
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    const auto flag = std::ranges::find(known, name, &Flag::name);
    // The second test refuses a last flag without a value before argv[i + 1] is read.
    if (flag == known.end() || i + 1 >= argc)
      throw std::runtime_error(base::Sprintf("unknown flag or no value: %s", name));
    *flag->value = argv[i + 1];
  }
}

int runMain(const char* name, int (*run)(int, char**), int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}

}  // namespace bench
