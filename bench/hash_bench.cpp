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
#include "content/file_hash.h"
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

  bench::Series ours{"launcher fileMatchesSHA256", {}, {}}, theirs{"openssl dgst -sha256", {}, {}};
  for (int round = 0; round < std::stoi(rounds); ++round) {  // interleaved, so a busy moment hits both
    std::uint64_t seen = 0;  // the file step reports progress after every chunk; so does this
    const double cpu = bench::ownCpuSeconds();
    const auto start = bench::Clock::now();
    const bool matches = bench::must(
        launcher::fileMatchesSHA256(ctx, file, digest, [&seen](std::size_t chunk) { seen += chunk; }), "verify");
    ours.add(bench::secondsSince(start), bench::ownCpuSeconds() - cpu);
    if (!matches || seen != bytes) throw std::runtime_error("the launcher's check failed on an intact file");
    const auto tool = bench::runTool(openssl, {"dgst", "-sha256", file});
    theirs.add(tool.seconds, tool.cpuSeconds);
  }

  std::printf("SHA-256 of %s MiB (page cache), median of %s rounds\n", mib.c_str(), rounds.c_str());
  bench::printSeries(bytes, {&ours, &theirs});
  std::printf("launcher / openssl: %.2f (goal: at least 0.90)\n", ours.rate(bytes) / theirs.rate(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::runMain("hash_bench", run, argc, argv); }
