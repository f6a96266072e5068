// How long the launcher takes to compute its banner picture, which it does once per start
// before the window shows (goal: under 30 ms natively).
//
//   banner_bench [--rounds N]
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "launcherui/art.h"

namespace {

int run(int argc, char** argv) {
  std::string rounds = "21";
  bench::parseFlags(argc, argv, {{"--rounds", &rounds}});
  std::vector<double> ms;
  std::vector<double> cpuMs;
  unsigned checksum = 0;  // keeps the work from being optimised away
  for (int round = 0; round < std::stoi(rounds); ++round) {
    const double cpu = bench::ownCpuSeconds();
    const auto start = bench::Clock::now();
    const launcherui::Picture banner = launcherui::Banner(780, 330);
    ms.push_back(bench::secondsSince(start) * 1000);
    cpuMs.push_back((bench::ownCpuSeconds() - cpu) * 1000);
    checksum += banner.Pix[banner.Pix.size() / 2];
  }
  std::printf("Banner(780, 330), median of %s rounds: %.1f ms (processor %.1f ms; goal: under 30 ms) [%u]\n",
              rounds.c_str(), bench::median(ms), bench::median(cpuMs), checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::runMain("banner_bench", run, argc, argv); }
