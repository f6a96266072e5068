// One round of the file step's work in the Windows build, timed inside the program so that Wine's
// start-up is not counted; bench/wine_file_bench.sh runs it round by round beside native curl and
// openssl. Every line printed reads "NAME BYTES WALL_SECONDS CPU_SECONDS".
//
//   file_bench.exe download BASE_URL NAME SIZE SHA256 FOLDER
//       a bare WinHTTP read loop, launcher::fetchToPart and launcher::downloadManifestFile
//   file_bench.exe hash PATH SHA256
//       launcher::fileMatchesSHA256, then both SHA-256 engines over the file's first 64 MiB in memory
//   file_bench.exe check PATH SHA256 [PATH SHA256]...
//       launcher::fileMatchesSHA256 of each file and nothing else, so that the whole process, Wine's
//       start-up included, can be timed from outside as a native tool is
#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <winhttp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/format.h"
#include "content/file_hash.h"
#include "filesync/download.h"
#include "filesync/game_folder.h"
#include "sys/crypto.h"
#include "sys/sha256_engines.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds = [](const FILETIME& t) {
    return static_cast<double>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

template <class Work>
void timed(const char* name, std::uint64_t bytes, const Work& work) {
  const double cpu = cpuSeconds();
  const auto start = Clock::now();
  work();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s %llu %.4f %.4f\n", name, static_cast<unsigned long long>(bytes), wall, cpuSeconds() - cpu);
  std::fflush(stdout);
}

void must(const base::Error& err, const char* what) {
  if (err) throw std::runtime_error(base::Sprintf("%s: %v", what, err));
}

// WinHTTP with nothing around it: synchronous reads into one 1 MiB buffer until the body ends.
std::uint64_t bareWinHttp(const std::string& url) {
  const std::wstring wide = sys::detail::widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) throw std::runtime_error("bad URL " + url);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  std::uint64_t total = 0;
  bool ok =
      request && WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) && WinHttpReceiveResponse(request, nullptr);
  std::vector<char> buffer(1 << 20);
  for (DWORD got = 1; ok && got > 0; total += got) {
    ok = WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got);
  }
  const DWORD error = ok ? 0 : GetLastError();
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  if (error) throw std::runtime_error(base::Sprintf("bare WinHTTP read of %s: error %d", url, error));
  return total;
}

void expectSize(const std::string& path, std::uint64_t bytes) {
  std::error_code code;
  if (std::filesystem::file_size(base::fsPath(path), code) != bytes || code) {
    throw std::runtime_error("incomplete: " + path);
  }
  std::filesystem::remove(base::fsPath(path));
}

void download(const std::string& base, const std::string& name, std::uint64_t bytes, const std::string& digest,
              const std::string& folder) {
  const auto ctx = base::Context::background();
  const launcher::ManifestFile entry{name, static_cast<std::int64_t>(bytes), digest};
  const std::string url = launcher::buildFileURL(base, name);
  timed("bare-winhttp", bytes, [&] {
    if (bareWinHttp(url) != bytes) throw std::runtime_error("bare WinHTTP loop: wrong size");
  });
  std::int64_t onDisk = 0;  // the file step reports progress after every chunk; so does this
  const launcher::ByteCountFunc onBytes = [&onDisk](std::int64_t count) { onDisk = count; };
  const std::string part = launcher::manifestTarget(folder, name + ".part");
  sys::HttpClient http;
  timed("fetchToPart", bytes,
        [&] { must(launcher::fetchToPart(ctx, http, url, part, 0, onBytes, entry), "fetchToPart"); });
  expectSize(part, bytes);
  timed("downloadManifestFile", bytes,
        [&] { must(launcher::downloadManifestFile(ctx, http, base, folder, onBytes, entry), "downloadManifestFile"); });
  expectSize(launcher::manifestTarget(folder, name), bytes);
  if (onDisk != entry.Size) throw std::runtime_error("progress stopped short");
}

// launcher::fileMatchesSHA256 of one intact file, timed; gives the file's size.
std::uint64_t check(const std::string& path, const std::string& digest) {
  const auto ctx = base::Context::background();
  std::error_code code;
  const std::uint64_t bytes = std::filesystem::file_size(base::fsPath(path), code);
  if (code) throw std::runtime_error("no file " + path);
  timed("fileMatchesSHA256", bytes, [&] {
    std::uint64_t seen = 0;
    auto matches = launcher::fileMatchesSHA256(ctx, path, digest, [&seen](std::size_t chunk) { seen += chunk; });
    if (!matches || !*matches || seen != bytes) throw std::runtime_error("the check failed on an intact file");
  });
  return bytes;
}

void hash(const std::string& path, const std::string& digest) {
  const std::uint64_t bytes = check(path, digest);

  std::string head(std::min<std::uint64_t>(bytes, 64 << 20), '\0');
  std::ifstream(base::fsPath(path), std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
  for (const auto engine : {sys::detail::Sha256Engine::System, sys::detail::Sha256Engine::Library}) {
    const char* name = engine == sys::detail::Sha256Engine::System ? "engine-system" : "engine-library";
    timed(name, head.size(), [&] {
      auto hasher = sys::detail::makeSha256Engine(engine);
      for (std::size_t at = 0; at < head.size(); at += launcher::kHashChunkBytes) {
        hasher->update(std::string_view(head).substr(at, launcher::kHashChunkBytes));
      }
      hasher->finish();
    });
  }
  std::printf("chosen %s\n",
              sys::detail::chosenSha256Engine() == sys::detail::Sha256Engine::System ? "system" : "library");
}

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "download") {
    download(args[1], args[2], std::stoull(args[3]), args[4], args[5]);
  } else if (args.size() == 3 && args[0] == "hash") {
    hash(args[1], args[2]);
  } else if (args.size() >= 3 && args.size() % 2 == 1 && args[0] == "check") {
    for (std::size_t i = 1; i < args.size(); i += 2) check(args[i], args[i + 1]);
  } else {
    std::fprintf(stderr,
                 "usage: file_bench.exe download BASE_URL NAME SIZE SHA256 FOLDER | hash PATH SHA256 |"
                 " check PATH SHA256 [PATH SHA256]...\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "file_bench: %s\n", e.what());
    return 1;
  }
}
