#include "filesync/selfupdate.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"
#include "base/strings.h"
#include "content/file_hash.h"
#include "sys/crypto.h"
#include "sys/files.h"
#include "sys/http.h"

namespace launcher {
namespace fs = std::filesystem;

namespace {

constexpr auto kExecutablePerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;

void logLine(const base::LogFunc& logf, const std::string& line) {
  if (logf) logf(line);
}

base::Error renameFile(const std::string& from, const std::string& to) {
  std::error_code code;
  fs::rename(base::fsPath(from), base::fsPath(to), code);
  if (code) return base::Errorf("rename %s %s: %s", from, to, code.message());
  return {};
}

// Only for leftovers: a file that cannot be removed now is tried again on the next call. A link
// planted under the name goes as a link, never what it leads to.
void removeQuietly(const std::string& path) { (void)sys::removeName(path); }

bool isMissing(const std::string& path) {
  std::error_code code;
  return fs::symlink_status(base::fsPath(path), code).type() == fs::file_type::not_found;
}

// A folder that refuses the new build is most often an installation made by another account of
// the PC: only that account (and the administrators) may write it.
base::Error creationError(base::Error err) {
  if (!base::errors::as<sys::AccessDeniedError>(err)) return err;
  return base::Errorf(
      "esta conta de usuário não pode atualizar a instalação do Tavuro (%w); peça a quem o instalou neste PC para "
      "abri-lo uma vez, que ele se atualiza",
      err);
}

// A power cut between a rename and the data reaching the disk can leave the name on an empty file.
bool isEmptyFile(const std::string& path) {
  std::error_code code;
  return fs::is_regular_file(base::fsPath(path), code) && fs::file_size(base::fsPath(path), code) == 0 && !code;
}

std::string baseName(const std::string& path) { return base::pathText(base::fsPath(path).filename()); }

// Names beside the executable: the download in progress and the build it replaced.
struct UpdatePaths {
  std::string exe;
  std::string fresh;     // exe + ".new"
  std::string previous;  // exe + ".old"
  std::string name;      // the executable's base name, for messages
};

// The executable is missing: download it beside its place, then move it in.
base::Error install(const base::Context& ctx, const UpdatePaths& paths, const LauncherUpdate& block,
                    const std::string& want, const base::LogFunc& logf) {
  const fs::path dir = base::fsPath(paths.exe).parent_path();
  if (!dir.empty()) {
    if (base::Error err = base::makeDirs(base::pathText(dir), kExecutablePerms)) return err;
  }
  logLine(logf, base::Sprintf("%s: não encontrado, baixando", paths.name));
  if (base::Error err = downloadVerified(ctx, block.URL, paths.fresh, want)) {
    removeQuietly(paths.fresh);
    return err;
  }
  if (base::Error err = renameFile(paths.fresh, paths.exe)) {
    removeQuietly(paths.fresh);
    return base::Errorf("não consegui instalar %s: %w", paths.name, err);
  }
  return {};
}

// The executable exists: replace it when its digest differs from the published one. It is moved
// aside rather than overwritten because it may be running.
base::Error replace(const base::Context& ctx, const UpdatePaths& paths, const LauncherUpdate& block,
                    const std::string& want, const base::LogFunc& logf) {
  const auto current = fileSHA256(ctx, paths.exe);
  if (!current) return base::Errorf("não consegui ler %s atual: %w", paths.name, current.error());
  if (*current == want) return {};

  logLine(logf, base::Sprintf("%s: versão nova publicada, baixando", paths.name));
  if (base::Error err = downloadVerified(ctx, block.URL, paths.fresh, want)) {
    removeQuietly(paths.fresh);
    return err;
  }
  if (base::Error err = renameFile(paths.exe, paths.previous)) {
    removeQuietly(paths.fresh);
    return base::Errorf("não consegui trocar o tavuro-net: %w", err);
  }
  if (base::Error err = renameFile(paths.fresh, paths.exe)) {
    // Should this fail too, the next call finds the build under ".old" and moves it back.
    (void)renameFile(paths.previous, paths.exe);
    removeQuietly(paths.fresh);
    return base::Errorf("não consegui trocar o tavuro-net: %w", err);
  }
  logLine(logf, "tavuro-net: atualizado; a versão nova vale na próxima abertura");
  return {};
}

}  // namespace

base::Error selfUpdate(const base::Context& ctx, const std::string& exe, const std::optional<LauncherUpdate>& block,
                       const base::LogFunc& logf) {
  if (exe.empty() || !block || block->URL.empty()) return {};
  const UpdatePaths paths{.exe = exe, .fresh = exe + ".new", .previous = exe + ".old", .name = baseName(exe)};
  const std::string want = base::toLowerAscii(block->SHA256);

  // ".old" is normally a leftover of the last replacement. With the executable gone (a swap whose
  // rename back failed) or left empty (a power cut), it is the only working build, so it goes back
  // in place instead.
  const bool missing = isMissing(paths.exe);
  if ((missing || isEmptyFile(paths.exe)) && !isMissing(paths.previous) && !isEmptyFile(paths.previous)) {
    if (!sys::moveFileOver(paths.previous, paths.exe)) {
      logLine(logf, base::Sprintf(missing ? "%s: faltava; a versão anterior voltou ao lugar"
                                          : "%s: estava vazio; a versão anterior voltou ao lugar",
                                  paths.name));
    }
  } else {
    removeQuietly(paths.previous);
  }

  if (isMissing(paths.exe)) return install(ctx, paths, *block, want, logf);
  return replace(ctx, paths, *block, want, logf);
}

// The client files' hashing already reads in bounded, cancellable chunks; one reader for both.
base::Result<std::string> fileSHA256(const base::Context& ctx, const std::string& path) {
  return sha256OfFile(ctx, path);
}

base::Error downloadVerified(const base::Context& ctx, const std::string& url, const std::string& dest,
                             const std::string& wantSHA256, std::uint64_t maxBytes) {
  std::optional<sys::FreshFile> out;
  sys::Sha256 hash;
  std::uint64_t copied = 0;
  bool tooLarge = false;

  const auto onHead = [&](const sys::HttpResponseHead& head) -> base::Error {
    if (head.status != 200) return base::Errorf("HTTP %d ao baixar o tavuro-net", head.status);
    // Made afresh: whatever was left or planted under the name is never written through.
    auto created = sys::FreshFile::create(dest, kExecutablePerms);
    if (!created) return creationError(created.error());
    out.emplace(std::move(*created));
    return {};
  };
  const auto onBody = [&](std::string_view chunk) -> base::Error {
    if (chunk.size() > maxBytes - copied) {
      tooLarge = true;
      return sys::stopTransfer();
    }
    if (base::Error err = out->write(chunk)) return err;
    hash.update(chunk);
    copied += chunk.size();
    return {};
  };
  const base::Error fetchErr =
      sys::httpFetch(ctx, {.method = "GET", .url = url, .totalTimeout = kBuildDownloadTimeout}, onHead, onBody);

  if (fetchErr) return sys::withoutUrl(fetchErr);
  if (tooLarge) return base::errors::New("tavuro-net publicado maior que o limite");
  if (base::hexEncode(hash.finish()) != wantSHA256) {
    return base::errors::New("tavuro-net baixado com sha256 diferente do publicado");
  }
  // On the disk before the caller gives it the executable's name.
  return out->finish();
}

}  // namespace launcher
