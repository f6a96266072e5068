// How long the launcher takes to decode documents of very many keys (a configuration padded to
// 1 MiB and a manifest padded to 16 MiB with keys it does not know), next
// to Python's json module on the same files in the same run, and, once, to the JSON library's
// ordered map, which the launcher used before and which takes time in the square of the keys.
//
//   json_bench [--config-kib N] [--manifest-mib N] [--rounds N] [--python PATH] [--before 0|1]
#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "bench_support.h"
#include "publication/config.h"
#include "publication/manifest.h"
#include "support/temp_dir.h"

namespace {

// Keys the launcher does not know are valid and ignored, so padding with them is the cheapest
// way to many keys; the same goes for the manifest.
std::string padded(std::string text, std::uint64_t bytes) {
  for (int i = 0; text.size() < bytes; ++i) text += base::Sprintf(R"(, "x%d": %d)", i, i);
  return text + "}";
}

std::string configOf(std::uint64_t bytes) {
  return padded(R"({"server": {"name": "Servidor", "tailscaleIp": "100.64.0.1"},
 "tailscale": {"authKey": "tskey-auth-bench"},
 "client": {"version": "1", "manifestUrl": "https://example.org/m.json"},
 "lintwax": {"PortRewrites": [], "UrlRewrites": {"http://kelvaran/": "http://100.64.0.1:8080/"}})",
                bytes);
}

std::string manifestOf(std::uint64_t bytes) {
  return padded(R"({"version": "1", "totalBytes": 1, "files": [{"path": "a", "size": 1, "sha256": ")" +
                    std::string(64, '0') + R"("}])",
                bytes);
}

template <class T>
void timeDecode(const std::string& text, bench::Series& series) {
  const double cpu = bench::ownCpuSeconds();
  const auto start = bench::Clock::now();
  bench::must(base::json::decode<T>(base::Context::background(), text), "decode");
  series.add(bench::secondsSince(start), bench::ownCpuSeconds() - cpu);
}

int run(int argc, char** argv) {
  std::string configKib = "1024", manifestMib = "16", rounds = "5", python = "/usr/bin/python3", before = "1";
  bench::parseFlags(argc, argv,
                    {{"--config-kib", &configKib},
                     {"--manifest-mib", &manifestMib},
                     {"--rounds", &rounds},
                     {"--python", &python},
                     {"--before", &before}});
  const support::TempDir dir;
  const std::string config = configOf(std::stoull(configKib) << 10);
  const std::string manifest = manifestOf(std::stoull(manifestMib) << 20);
  const std::string configFile = dir.file("config.json"), manifestFile = dir.file("manifest.json");
  bench::must(base::writeFile(configFile, config, base::kPublicFile), "write");
  bench::must(base::writeFile(manifestFile, manifest, base::kPublicFile), "write");
  const std::string load = "import json, sys; json.load(open(sys.argv[1], encoding='utf-8'))";

  bench::Series ourConfig{"launcher decode, configuration", {}, {}};
  bench::Series pyConfig{"python3 json.load, configuration", {}, {}};
  bench::Series ourManifest{"launcher decode, manifest", {}, {}};
  bench::Series pyManifest{"python3 json.load, manifest", {}, {}};
  for (int round = 0; round < std::stoi(rounds); ++round) {  // interleaved, so a busy moment hits all
    timeDecode<launcher::Config>(config, ourConfig);
    const auto configTool = bench::runTool(python, {"-c", load, configFile});
    pyConfig.add(configTool.seconds, configTool.cpuSeconds);
    timeDecode<launcher::Manifest>(manifest, ourManifest);
    const auto manifestTool = bench::runTool(python, {"-c", load, manifestFile});
    pyManifest.add(manifestTool.seconds, manifestTool.cpuSeconds);
  }
  std::printf("configuration of %zu bytes, median of %s rounds (python includes its start-up)\n", config.size(),
              rounds.c_str());
  bench::printSeries(config.size(), {&ourConfig, &pyConfig});
  std::printf("manifest of %zu bytes\n", manifest.size());
  bench::printSeries(manifest.size(), {&ourManifest, &pyManifest});
  std::printf("launcher / python: configuration %.2f, manifest %.2f\n",
              ourConfig.rate(config.size()) / pyConfig.rate(config.size()),
              ourManifest.rate(manifest.size()) / pyManifest.rate(manifest.size()));
  if (before == "1") {
    const auto start = bench::Clock::now();
    const auto parsed = nlohmann::ordered_json::parse(config);
    if (!parsed.is_object()) throw std::runtime_error("the library parsed no object");
    std::printf("the library's ordered map, configuration once: %.2f s\n", bench::secondsSince(start));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::runMain("json_bench", run, argc, argv); }
