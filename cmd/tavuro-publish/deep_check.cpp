/*
 * Runs the network and folder checks behind a deep configuration check and gathers their lines
 * into one DeepReport. deepCheck loads the manifest first, since the range and index probes take
 * their files from it; when it does not load, both are skipped. The launcher and router builds do
 * not depend on it and are checked either way. Each helper writes its result to the shared Checks
 * object and returns nothing, so one failure does not keep the later independent checks from
 * running.
 */
#include "deep_check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"
#include "base/strings.h"
#include "check_manifest.h"
#include "chunk_indexes.h"
#include "failure_text.h"
#include "filesync/game_folder.h"
#include "filesync/selfupdate.h"
#include "publication/manifest.h"
#include "publication/publication_trust.h"
#include "sys/crypto.h"
#include "sys/http.h"

namespace publish {
namespace {

constexpr auto kRangeTimeout = std::chrono::seconds(30);

// Collects results in the order the checks run. Only failed() sets the flag; warn() writes to the
// same err text but leaves the verdict alone, so a non-empty err does not by itself mean failure.
class Checks {
 public:
  void passed(const std::string& line) { report_.out += line + "\n"; }
  void warn(const std::string& line) { report_.err += "aviso: " + line + "\n"; }
  void failed(const std::string& line) {
    report_.err += line + "\n";
    report_.failed = true;
  }
  // Moves the report out, so it is called once, after the last check.
  DeepReport take() { return std::move(report_); }

 private:
  DeepReport report_;
};

// The published build's SHA-256 as the self-update computes it, streamed rather than kept.
void checkBuild(const base::Context& ctx, const char* name, const std::optional<launcher::LauncherUpdate>& block,
                Checks& checks) {
  // A configuration without this build adds no line at all, neither passed nor failed.
  if (!block) return;
  sys::Sha256 hash;
  std::uint64_t size = 0;
  int status = 0;
  const sys::HttpRequest request{.url = block->URL, .totalTimeout = launcher::kBuildDownloadTimeout};
  const base::Error err = sys::httpFetch(
      ctx, request,
      [&status](const sys::HttpResponseHead& head) {
        // Kept outside the callback because the status is reported after the fetch; for anything
        // but 200 the transfer stops here, so an error page is not hashed as a build.
        status = head.status;
        return status == 200 ? base::Error() : sys::stopTransfer();
      },
      [&](std::string_view chunk) {
        size += chunk.size();
        // Counts bytes received, before hashing them, so an oversized build is cut at the chunk
        // that crosses the limit; a build of exactly the limit passes. The shift by 20 turns bytes
        // into MiB.
        if (size > launcher::kMaxBuildBytes) {
          return base::Errorf("maior que o limite de %d MiB", launcher::kMaxBuildBytes >> 20);
        }
        hash.update(chunk);
        return base::Error();
      });
  if (err) return checks.failed(base::Sprintf("%s: %s", name, failureText(sys::withoutUrl(err))));
  if (status != 200) return checks.failed(base::Sprintf("%s: HTTP %d", name, status));
  const std::string got = base::hexEncode(hash.finish());
  // Published hashes may be written in capitals: "AB" is compared as "ab".
  if (got != base::toLowerAscii(block->SHA256)) {
    return checks.failed(base::Sprintf("%s: sha256 diferente do publicado: baixado %s, publicado %s", name, got,
                                       base::toLowerAscii(block->SHA256)));
  }
  checks.passed(base::Sprintf("%s: sha256 confere (%d bytes)", name, size));
}

// Its last byte, asked for the way a launcher resumes a cut download. The smallest file keeps a
// server that ignores the range from sending much.
void checkRange(const base::Context& ctx, const launcher::Manifest& manifest, const std::string& base, Checks& checks) {
  const launcher::ManifestFile* probe = nullptr;
  for (const auto& file : manifest.Files) {
    // Empty files are left out because they have no last byte: Size - 1 would be -1. On equal
    // sizes the first listed stays.
    if (file.Size > 0 && (!probe || file.Size < probe->Size)) probe = &file;
  }
  if (!probe) return;
  // A base that is a folder has no ranges to try, so presence and exact size stand in for them.
  if (!launcher::isHTTPSource(base)) {
    std::error_code code;
    const auto size = std::filesystem::file_size(base::fsPath(launcher::manifestTarget(base, probe->Path)), code);
    if (code || static_cast<std::int64_t>(size) != probe->Size) {
      return checks.failed(
          base::Sprintf("arquivo do cliente %s: falta ou tem outro tamanho na pasta %s", probe->Path, base));
    }
    return checks.passed(base::Sprintf("arquivo do cliente %s: presente com o tamanho do manifesto", probe->Path));
  }
  // The range is open-ended and counts from zero: for 1000 bytes it asks "bytes=999-" and expects
  // one byte back.
  const sys::HttpRequest request{.url = launcher::buildFileURL(base, probe->Path),
                                 .headers = {{"Range", base::Sprintf("bytes=%d-", probe->Size - 1)}},
                                 .totalTimeout = kRangeTimeout};
  const auto response = sys::httpGet(ctx, request, 64 << 10);
  if (!response) {
    return checks.failed(
        base::Sprintf("arquivo do cliente %s: %s", probe->Path, failureText(sys::withoutUrl(response.error()))));
  }
  const int status = response->head.status;
  if (status == 206 && response->body.size() == 1) {
    return checks.passed(base::Sprintf("arquivo do cliente %s: intervalo de bytes ok (206)", probe->Path));
  }
  // Only a warning: downloads still work, but cannot resume.
  if (status == 200) {
    return checks.warn(base::Sprintf(
        "arquivo do cliente %s: o servidor ignora pedidos de intervalo (200); um download cortado recomeça do zero",
        probe->Path));
  }
  if (status == 206) {
    return checks.failed(base::Sprintf("arquivo do cliente %s: o intervalo do último byte veio com %d bytes",
                                       probe->Path, response->body.size()));
  }
  checks.failed(base::Sprintf("arquivo do cliente %s: HTTP %d", probe->Path, status));
}

// The index of the largest file that names one, fetched and read as a launcher would.
void checkOneIndex(const base::Context& ctx, const launcher::Manifest& manifest, const std::string& base,
                   Checks& checks) {
  const launcher::ManifestFile* largest = nullptr;
  for (const auto& file : manifest.Files) {
    // Files without an index are skipped whatever their size.
    if (!file.ChunkIndex.text.empty() && (!largest || file.Size > largest->Size)) largest = &file;
  }
  if (!largest) return;
  sys::HttpClient client;
  const auto index = loadChunkIndex(ctx, client, base, *largest);
  if (!index) return checks.failed(base::Sprintf("índice de blocos de %s: %v", largest->Path, index.error()));
  checks.passed(base::Sprintf("índice de blocos de %s: ok (%d blocos)", largest->Path, (*index)->chunks.size()));
}

}  // namespace

DeepReport deepCheck(const base::Context& ctx, const launcher::Config& config,
                     const launcher::PublicationVerifier* verifier) {
  Checks checks;
  const std::string& source = config.Client.ManifestURL;
  if (!source.empty()) {
    const auto discard = [](std::string_view) {};
    const auto& bound = config.Client.ManifestSHA256;
    const auto manifest = launcher::loadManifest(ctx, source, "", discard, verifier, bound);
    if (!manifest) {
      checks.failed("manifesto: " + failureText(manifest.error()));
    } else {
      checks.passed(manifestOkLine(*manifest));
      // Reached only after loadManifest, which was given the hash, has succeeded.
      if (bound) checks.passed("manifesto: SHA-256 confere com client.manifestSha256");
      const std::string filesFrom = launcher::resolveBaseURL(source, config.Client.BaseURL);
      checkRange(ctx, *manifest, filesFrom, checks);
      checkOneIndex(ctx, *manifest, filesFrom, checks);
    }
  }
  checkBuild(ctx, "launcher", config.Launcher, checks);
  checkBuild(ctx, "router", config.Router, checks);
  return checks.take();
}

}  // namespace publish
