// How fast the launcher checks a file against its SHA-256 (fileMatchesSHA256, what the file step
// runs on every read during verification and on every finished download), next to
// `openssl dgst -sha256` over the same file in the same run.
//
//   hash_bench [--mib N] [--rounds N] [--openssl PATH]
#include <cstdio>
#include <exception>
#include <string>

#include "base/context.h"
#include "bench_support.h"
#include "launcher/file_hash.h"
#include "support/temp_dir.h"

namespace {

int run(int argc, char** argv) {
  std::string mib = "1024", rounds = "5", openssl = "/usr/bin/openssl";
  bench::parseFlags(argc, argv, {{"--mib", &mib}, {"--rounds", &rounds}, {"--openssl", &openssl}});
  const std::uint64_t bytes = std::stoull(mib) << 20;

  const support::TempDir dir;
  const std::string file = dir.file("client.bin");
  bench::writeRandomFile(file, bytes);
  const auto ctx = base::Context::background();
  // Both start from a file in the page cache, so the figures are hashing, not the disk.
  const std::string digest = bench::must(launcher::sha256OfFile(ctx, file), "hash " + file);
  const std::string reference = bench::runTool(openssl, {"dgst", "-sha256", "-r", file}).output;
  if (!reference.starts_with(digest)) throw std::runtime_error("openssl disagrees: " + reference);

  std::vector<double> launcherSeconds, opensslSeconds;
  for (int round = 0; round < std::stoi(rounds); ++round) {  // interleaved, so a busy moment hits both
    std::uint64_t seen = 0;  // the file step reports progress after every chunk; so does this
    const auto start = bench::Clock::now();
    const bool matches = bench::must(
        launcher::fileMatchesSHA256(ctx, file, digest, [&seen](std::size_t chunk) { seen += chunk; }), "verify");
    launcherSeconds.push_back(bench::secondsSince(start));
    if (!matches || seen != bytes) throw std::runtime_error("the launcher's check failed on an intact file");
    opensslSeconds.push_back(bench::runTool(openssl, {"dgst", "-sha256", file}).seconds);
  }

  const double launcherRate = static_cast<double>(bytes >> 20) / bench::median(launcherSeconds);
  const double opensslRate = static_cast<double>(bytes >> 20) / bench::median(opensslSeconds);
  std::printf("SHA-256 of %s MiB (page cache), median of %s rounds\n", mib.c_str(), rounds.c_str());
  std::printf("%-28s %10s\n", "", "MiB/s");
  std::printf("%-28s %10.0f\n", "launcher fileMatchesSHA256", launcherRate);
  std::printf("%-28s %10.0f\n", "openssl dgst -sha256", opensslRate);
  std::printf("launcher / openssl: %.2f (goal: at least 0.90)\n", launcherRate / opensslRate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hash_bench: %s\n", e.what());
    return 1;
  }
}
