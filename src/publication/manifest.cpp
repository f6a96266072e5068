#include "publication/manifest.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

#include "base/files.h"
#include "base/format.h"
#include "base/hex.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/url.h"
#include "content/file_hash.h"
#include "publication/manifest_names.h"
#include "publication/owned_paths.h"
#include "publication/publication_trust.h"
#include "sys/crypto.h"
#include "sys/files.h"

namespace launcher {

base::Error newManifestFetchError(base::Error err) {
  std::string text = err.message();
  return base::Error::withRecord(manifestFetchError{err}, std::move(text), err);
}

base::Error newManifestDigestError(const Sha256Hex& got, const Sha256Hex& want) {
  return base::Error::withRecord(
      manifestDigestError{got, want},
      base::Sprintf("manifesto com SHA-256 %s, mas a configuração pede %s (client.manifestSha256)", got.text(),
                    want.text()));
}

base::Error validateManifestPath(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.starts_with('/')) {
    return base::Errorf("caminho inválido no manifesto: %q", path);
  }
  if (path.size() >= 2 && path[1] == ':') return base::Errorf("caminho absoluto inválido no manifesto: %q", path);
  const std::string cleaned = base::cleanSlashPath(path);
  if (cleaned != path || cleaned == "." || cleaned.starts_with("..")) {
    return base::Errorf("caminho fora da pasta no manifesto: %q", path);
  }
  if (windowsUnsafePath(path) || isLauncherOwnedPath(path) || mayAliasLauncherOwnedPath(path)) {
    return base::Errorf("caminho inválido no manifesto: %q", path);
  }
  return {};
}

namespace {

// Which entries repeat the path of an earlier one. Positions sorted by path take a few bytes an
// entry where a set of the paths would take several times that.
std::vector<bool> repeatedPaths(const std::vector<ManifestFile>& files) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Of equal paths, the first in the list comes first and is the one not repeated.
  std::ranges::sort(order, [&files](std::size_t a, std::size_t b) {
    const int cmp = files[a].Path.compare(files[b].Path);
    return cmp < 0 || (cmp == 0 && a < b);
  });
  std::vector<bool> repeated(files.size());
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (files[order[i]].Path == files[order[i - 1]].Path) repeated[order[i]] = true;
  }
  return repeated;
}

}  // namespace

base::Error validateManifest(Manifest& manifest) {
  if (manifest.Files.empty()) return base::errors::New("manifesto vazio");
  const std::vector<bool> repeated = repeatedPaths(manifest.Files);
  std::int64_t total = 0;  // the sync adds every size up, so the sum must fit as well
  for (std::size_t i = 0; i < manifest.Files.size(); ++i) {
    ManifestFile& file = manifest.Files[i];
    if (base::Error err = validateManifestPath(file.Path)) return err;
    if (repeated[i]) return base::Errorf("caminho duplicado no manifesto: %q", file.Path);
    if (file.Size < 0 || file.Size > std::numeric_limits<std::int64_t>::max() - total) {
      return base::Errorf("tamanho inválido para %s", file.Path);
    }
    total += file.Size;
    if (!file.SHA256.valid()) return base::Errorf("sha256 inválido para %s", file.Path);
  }
  if (const std::string* clash = findNameClash(manifest.Files)) {
    return base::Errorf("caminho inválido no manifesto: %q", *clash);
  }
  return {};
}

namespace {

// The decoder's error, saying that the text was the manifest; a cancellation as it is.
base::Error manifestDecodeError(base::Error err) {
  if (const auto* syntax = base::errors::as<base::json::SyntaxError>(err)) {
    return base::errors::Wrap(base::Sprintf("JSON inválido no manifesto: %s", syntax->detail), err);
  }
  if (const auto* field = base::errors::as<base::json::FieldError>(err)) {
    if (field->path.empty()) return base::errors::Wrap(base::Sprintf("manifesto: %s", field->problem), err);
    return base::errors::Wrap(base::Sprintf("campo %q no manifesto: %s", field->path, field->problem), err);
  }
  return err;
}

// A body as long as the limit was most likely cut there.
base::json::TextEnd endOfBody(std::uint64_t size) {
  return size >= kManifestMaxBytes ? base::json::TextEnd::MayBeCut : base::json::TextEnd::Whole;
}

base::Result<Manifest> validated(base::Result<Manifest> manifest) {
  if (!manifest) return base::fail(manifestDecodeError(manifest.error()));
  if (base::Error invalid = validateManifest(*manifest)) return base::fail(invalid);
  return manifest;
}

base::Result<Manifest> parseManifest(const base::Context& ctx, std::string_view text) {
  return validated(base::json::decode<Manifest>(ctx, text, endOfBody(text.size())));
}

// The same, reading the document from a file as it is decoded.
base::Result<Manifest> parseManifestFile(const base::Context& ctx, const std::string& path) {
  auto in = base::openForReading(path);
  if (!in) return base::fail(in.error());
  std::error_code code;
  const std::uintmax_t size = std::filesystem::file_size(base::fsPath(path), code);
  auto manifest = base::json::decode<Manifest>(ctx, *in, endOfBody(code ? kManifestMaxBytes : size));
  if (!manifest && base::errors::as<base::json::ReadError>(manifest.error())) {
    return base::fail(base::errors::Wrap(base::Sprintf("erro de leitura do manifesto em %s", path), manifest.error()));
  }
  return validated(std::move(manifest));
}

// A fresh manifest whose signature passed, with the copy of its bytes that may become the cache
// (none without a state folder).
struct FreshManifest {
  Manifest manifest;
  std::optional<sys::StagedFile> copy;
};

// A copy of the body beside the cache, or in the temporary folder without a state folder; none
// where it cannot be written.
std::optional<sys::StagedFile> stageCopy(std::string_view body, const std::string& stateDir) {
  std::string folder = stateDir;
  if (folder.empty()) {
    std::error_code code;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(code);
    if (code) return std::nullopt;
    folder = base::pathText(temp);
  } else if (base::makeDirs(folder, base::kOwnerOnlyDir)) {
    return std::nullopt;
  }
  auto copy = sys::StagedFile::write(base::joinPath(folder, kManifestCacheName), body, base::kOwnerOnlyFile);
  if (!copy) return std::nullopt;
  return std::move(*copy);
}

// Writes the body to disk, lets it go and decodes the copy, so that the body and the entries made
// of it are never held together: a manifest of many files takes less than its own size again.
// Where no copy can be written, the body is decoded as it is, and nothing is kept.
base::Result<FreshManifest> decodeFresh(const base::Context& ctx, std::string body, const std::string& stateDir) {
  std::optional<sys::StagedFile> copy = stageCopy(body, stateDir);
  if (!copy) {
    auto manifest = parseManifest(ctx, body);
    if (!manifest) return base::fail(manifest.error());
    return FreshManifest{std::move(*manifest), std::nullopt};
  }
  std::string().swap(body);
  auto manifest = parseManifestFile(ctx, copy->path());
  if (!manifest) return base::fail(manifest.error());
  if (stateDir.empty()) copy.reset();
  return FreshManifest{std::move(*manifest), std::move(copy)};
}

// None when there is no digest to meet or the document has it.
base::Error checkDigest(const std::optional<Sha256Hex>& bound, std::string_view document) {
  if (!bound) return {};
  sys::Sha256 hash;
  hash.update(document);
  const Sha256Hex got(hash.finish());
  return got == *bound ? base::Error() : newManifestDigestError(got, *bound);
}

// The cached copy, checked whole against the configuration's digest or else against the signature
// beside it when there is a key, then decoded from the file as a fresh one is.
base::Result<Manifest> loadCachedManifest(const base::Context& ctx, const std::string& cachePath,
                                          const PublicationVerifier* verifier, const std::optional<Sha256Hex>& bound) {
  if (bound) {
    const auto digest = sha256OfFile(ctx, cachePath);
    if (!digest) return base::fail(digest.error());
    if (const Sha256Hex got(*digest); got != *bound) return base::fail(newManifestDigestError(got, *bound));
  } else if (verifier) {
    const auto cached = base::readFile(cachePath);
    if (!cached) return base::fail(cached.error());
    if (auto checked = checkCachedCopy(verifier, Publication::PublicationManifest, cachePath, *cached); !checked) {
      return base::fail(checked.error());
    }
  }
  return parseManifestFile(ctx, cachePath);
}

}  // namespace

base::Result<Manifest> loadManifest(const base::Context& ctx, const std::string& source, const std::string& stateDir,
                                    const base::LogFunc& logf, const PublicationVerifier* verifier,
                                    const std::optional<Sha256Hex>& bound) {
  const std::string cachePath = base::joinPath(stateDir, kManifestCacheName);
  // The configuration's signature covers a manifest it names by digest: no signature of its own.
  const PublicationVerifier* signer = bound ? nullptr : verifier;
  base::Error firstErr;
  auto signature = fetchSignature(signer, ctx, source, Publication::PublicationManifest);
  if (auto fetched = fetchDocument(ctx, source, kManifestFetchLimits, Caching::CachingAllowed); !fetched) {
    firstErr = fetched.error();
  } else if (base::Error differs = checkDigest(bound, *fetched)) {
    firstErr = differs;
  } else if (const auto checked = signature.check(*fetched); !checked) {
    firstErr = checked.error();
  } else if (auto fresh = decodeFresh(ctx, std::move(*fetched), stateDir); !fresh) {
    firstErr = fresh.error();
  } else {
    // Only bytes that passed are kept; failing to keep them costs nothing but the fallback.
    if (fresh->copy) {
      checked->accept(*fresh->copy);
    } else {
      (void)checked->accept(std::string_view(), std::string());
    }
    logf(base::Sprintf("manifesto lido (%d arquivo(s))", fresh->manifest.Files.size()));
    return std::move(fresh->manifest);
  }

  if (base::Error canceled = ctx.err()) return base::fail(canceled);
  logf(base::Sprintf("manifesto indisponível (%v); tentando o cache", firstErr));
  if (!stateDir.empty()) {
    if (auto manifest = loadCachedManifest(ctx, cachePath, signer, bound)) {
      logf(base::Sprintf("usando o manifesto em cache (%d arquivo(s))", manifest->Files.size()));
      return manifest;
    }
  }
  return base::fail(newManifestFetchError(firstErr));
}

namespace {

// The text up to and including its last "/", or "/" when it has none.
std::string upToLastSlash(std::string_view text) {
  const auto slash = text.rfind('/');
  return slash == std::string_view::npos ? "/" : std::string(text.substr(0, slash + 1));
}

}  // namespace

std::string resolveBaseURL(const std::string& source, const std::string& base) {
  if (!base.empty() && isHTTPSource(base)) {
    const auto last = base.find_last_not_of('/');
    return base.substr(0, last == std::string::npos ? 0 : last + 1) + "/";
  }
  if (!base.empty()) return base;
  if (isHTTPSource(source)) {
    if (auto url = base::parseUrl(source)) {
      url->path = upToLastSlash(url->path);
      if (!url->rawPath.empty()) url->rawPath = upToLastSlash(url->rawPath);
      url->rawQuery.clear();
      url->fragment.clear();
      return url->toString();
    }
  }
  const std::string folder = base::pathText(base::fsPath(source).parent_path());
  return folder.empty() ? "." : folder;
}

}  // namespace launcher
