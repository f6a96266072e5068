// How fast the launcher downloads a client file, next to `curl -o` from the same
// `tavuro-publish serve` over loopback in the same run. Two launcher paths are timed: the transfer
// alone (fetchToPart: the HTTP body streamed into the part file, the same work as curl -o) and the
// whole of one file of the file step (downloadManifestFile: the transfer with the SHA-256 taken on
// the way, the size and digest check and the rename), which is set against the bare transfer and
// against curl -o followed by openssl dgst -sha256.
//
//   download_bench [--mib N] [--rounds N] [--publish PATH] [--curl PATH] [--openssl PATH]
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/files.h"
#include "bench_support.h"
#include "content/file_hash.h"
#include "filesync/download.h"
#include "filesync/game_folder.h"
#include "support/temp_dir.h"
#include "sys/process.h"

namespace {

namespace fs = std::filesystem;

// `tavuro-publish serve FOLDER --port 0`, on whatever port it reports.
class FolderServer {
 public:
  FolderServer(const std::string& publish, const std::string& folder) {
    process_ = bench::must(sys::Process::start({.exe = publish,
                                                .args = {"serve", folder, "--port", "0"},
                                                .workDir = {},
                                                .extraEnv = {},
                                                .removedEnv = {},
                                                .pipeStdin = false,
                                                .pipeStdout = true,
                                                .hideWindow = false}),
                           "start " + publish);
    std::string line;  // "servindo FOLDER em http://127.0.0.1:PORT/ (Ctrl-C encerra)"
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
      const auto got = bench::must(process_->readStdout(buffer), "read from tavuro-publish serve");
      if (got == 0) throw std::runtime_error("tavuro-publish serve ended: " + line);
      line.append(buffer, got);
    }
    const auto start = line.find("http://");
    const auto end = start == std::string::npos ? start : line.find('/', start + 7);
    if (end == std::string::npos) throw std::runtime_error("no address in: " + line);
    base_ = line.substr(start, end + 1 - start);
  }
  // "http://127.0.0.1:PORT/"
  const std::string& base() const { return base_; }

 private:
  std::unique_ptr<sys::Process> process_;  // killed when dropped
  std::string base_;
};

void expectSize(const std::string& path, std::uint64_t bytes) {
  std::error_code code;
  if (fs::file_size(base::fsPath(path), code) != bytes || code) throw std::runtime_error("incomplete: " + path);
}

void remove(const std::string& path) { fs::remove(base::fsPath(path)); }

void expectReported(std::int64_t reported, std::int64_t bytes) {
  if (reported != bytes) throw std::runtime_error(base::Sprintf("progress stopped at %d of %d bytes", reported, bytes));
}

int run(int argc, char** argv) {
  std::string mib = "1024", rounds = "5", publish = TAVURO_PUBLISH_EXE, curl = "/usr/bin/curl",
              openssl = "/usr/bin/openssl";
  bench::parseFlags(
      argc, argv,
      {{"--mib", &mib}, {"--rounds", &rounds}, {"--publish", &publish}, {"--curl", &curl}, {"--openssl", &openssl}});
  const std::uint64_t bytes = std::stoull(mib) << 20;

  const support::TempDir dir;
  const std::string served = dir.file("served"), received = dir.file("received");
  bench::must(base::makeDirs(served, launcher::kGameFolderPerms), "create " + served);
  bench::must(base::makeDirs(received, launcher::kGameFolderPerms), "create " + received);
  const auto ctx = base::Context::background();
  const std::string source = launcher::manifestTarget(served, "client.bin");
  bench::writeRandomFile(source, bytes);
  const launcher::ManifestFile entry{"client.bin", static_cast<std::int64_t>(bytes),
                                     bench::must(launcher::sha256OfFile(ctx, source), "hash " + source)};

  const FolderServer server(publish, served);
  const std::string url = launcher::buildFileURL(server.base(), entry.Path);
  const std::string curlOut = dir.file("curl.bin");
  const std::string partPath = dir.file("fetched.part");
  const std::string target = launcher::manifestTarget(received, entry.Path);
  std::int64_t onDisk = 0;  // the file step reports progress after every chunk; so does this
  const launcher::ByteCountFunc onBytes = [&onDisk](std::int64_t count) { onDisk = count; };

  sys::HttpClient http;
  bench::Series curlSeries{"curl -o", {}, {}}, fetchSeries{"launcher fetchToPart", {}, {}};
  bench::Series checkedCurl{"curl -o, then openssl dgst", {}, {}};
  bench::Series fileStep{"launcher downloadManifestFile", {}, {}};
  // Timed in this process; the server is a child that is never waited for, so its work is not counted.
  const auto timed = [](bench::Series& series, const auto& work) {
    const double cpu = bench::ownCpuSeconds();
    const auto start = bench::Clock::now();
    work();
    series.add(bench::secondsSince(start), bench::ownCpuSeconds() - cpu);
  };
  for (int round = 0; round < std::stoi(rounds); ++round) {  // interleaved, so a busy moment hits all
    const auto fetched = bench::runTool(curl, {"-s", "-S", "-f", "-o", curlOut, url});
    expectSize(curlOut, bytes);
    curlSeries.add(fetched.seconds, fetched.cpuSeconds);
    const auto hashed = bench::runTool(openssl, {"dgst", "-sha256", curlOut});
    checkedCurl.add(fetched.seconds + hashed.seconds, fetched.cpuSeconds + hashed.cpuSeconds);
    remove(curlOut);

    onDisk = 0;
    timed(fetchSeries,
          [&] { bench::must(launcher::fetchToPart(ctx, http, url, partPath, 0, onBytes, entry), "fetchToPart"); });
    expectSize(partPath, bytes);
    expectReported(onDisk, entry.Size);
    remove(partPath);

    onDisk = 0;
    timed(fileStep, [&] {
      bench::must(launcher::downloadManifestFile(ctx, http, server.base(), received, onBytes, entry),
                  "downloadManifestFile");
    });
    expectSize(target, bytes);
    expectReported(onDisk, entry.Size);
    remove(target);
  }

  std::printf("%s MiB from tavuro-publish serve over loopback, median of %s rounds\n", mib.c_str(), rounds.c_str());
  bench::printSeries(bytes, {&curlSeries, &fetchSeries, &checkedCurl, &fileStep});
  std::printf("transfer, launcher / curl: %.2f (goal: at least 0.80)\n",
              fetchSeries.rate(bytes) / curlSeries.rate(bytes));
  std::printf("checked download / bare transfer: %.2f (goal: at least 0.90)\n",
              fileStep.rate(bytes) / fetchSeries.rate(bytes));
  std::printf("with the check, launcher / curl + openssl: %.2f\n", fileStep.rate(bytes) / checkedCurl.rate(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::runMain("download_bench", run, argc, argv); }
