#include "make_manifest.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "base/format.h"
#include "base/hex.h"
#include "base/json.h"
#include "base/parallel.h"
#include "chunk_indexes.h"
#include "content/chunk_index.h"
#include "content/file_hash.h"
#include "filesync/game_folder.h"
#include "manifest_binding.h"
#include "parse_command.h"
#include "publication/chunk_index_ref.h"
#include "publication/manifest.h"
#include "publication/manifest_names.h"
#include "publication/owned_paths.h"
#include "sys/crypto.h"
#include "sys/files.h"

namespace publish {
namespace fs = std::filesystem;
namespace {

// Why an entry of the folder holds no client file, or nothing when it may.
std::string_view leftOutBecause(const fs::path& entry, const std::string& path, bool isDir) {
  if (launcher::isLauncherOwnedPath(path)) return "do próprio launcher";
  if (isDir) return path == launcher::kChunkIndexFolder ? "índices de blocos" : std::string_view();
  if (path.ends_with(launcher::kPartSuffix)) return "download incompleto";
  if (base::isReplaceTempName(base::pathText(entry.filename()))) return "gravação interrompida";
  return {};
}

struct Listing {
  std::vector<std::string> paths;    // sorted by byte order
  std::vector<std::string> leftOut;  // one line each, saying why
};

// Every regular file under dir as a manifest path; the launcher's own files, part files, temporary
// files of interrupted writes and the output itself left out.
base::Result<Listing> listFiles(const std::string& dir, const std::string& output) {
  const fs::path root = base::fsPath(dir);
  std::error_code code;
  if (!fs::is_directory(root, code)) return base::fail(base::Errorf("não é uma pasta: %s", dir));
  // Resolved once rather than for every file: each resolution walks the path with system calls.
  std::optional<fs::path> outputFile;
  if (!output.empty()) {
    if (auto resolved = fs::weakly_canonical(base::fsPath(output), code); !code) outputFile = std::move(resolved);
    code.clear();
  }
  const auto isOutput = [&outputFile](const fs::path& file) {
    std::error_code ignored;
    return outputFile && fs::weakly_canonical(file, ignored) == *outputFile && !ignored;
  };
  Listing listing;
  fs::recursive_directory_iterator it(root, code);
  for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    const std::string path = base::pathText(it->path().lexically_relative(root).generic_u8string());
    const bool isDir = it->is_directory(code);
    if (const std::string_view why = leftOutBecause(it->path(), path, isDir); !why.empty()) {
      // A folder of the launcher's is named once, not file by file.
      if (isDir) it.disable_recursion_pending();
      listing.leftOut.push_back(base::Sprintf("%s%s (%s)", path, isDir ? "/" : "", why));
      continue;
    }
    if (!it->is_regular_file(code) || isOutput(it->path())) continue;
    if (base::Error refused = launcher::validateManifestPath(path)) return base::fail(refused);
    listing.paths.push_back(path);
  }
  if (code) return base::fail(base::Errorf("lendo %s: %s", dir, code.message()));
  std::ranges::sort(listing.paths);
  std::ranges::sort(listing.leftOut);
  return listing;
}

std::string sha256Hex(std::string_view bytes) {
  sys::Sha256 hash;
  hash.update(bytes);
  return base::hexEncode(hash.finish());
}

struct HashedFile {
  launcher::ManifestFile file;
  std::string index;  // encoded, for a file large enough to have one
};

// One file's size and digest; above the threshold, cut into chunks on the same read.
base::Result<HashedFile> hashFile(const base::Context& ctx, const std::string& dir, const std::string& path) {
  const std::string file = launcher::manifestTarget(dir, path);
  std::error_code code;
  const auto size = fs::file_size(base::fsPath(file), code);
  if (!code && static_cast<std::int64_t>(size) >= launcher::kChunkIndexMinFileBytes) {
    auto index = launcher::buildChunkIndex(ctx, file);
    if (!index) return base::fail(index.error());
    // Size and digest are those of the bytes cut, so the index describes the same content.
    return HashedFile{{path, index->fileSize, launcher::Sha256Hex(index->fileSha256)},
                      launcher::encodeChunkIndex(*index)};
  }
  std::int64_t hashed = 0;
  auto digest =
      launcher::sha256OfFile(ctx, file, [&hashed](std::size_t bytes) { hashed += static_cast<std::int64_t>(bytes); });
  if (!digest) return base::fail(digest.error());
  return HashedFile{{path, hashed, std::move(*digest)}, {}};
}

// Sizes and digests (and indexes) of the files, hashed on as many threads as the launcher's check uses.
base::Result<std::vector<HashedFile>> hashFiles(const std::string& dir, const std::vector<std::string>& paths) {
  std::vector<HashedFile> files(paths.size());
  const base::Error err = base::forEachInParallel(base::Context::background(), paths.size(), launcher::hashThreads(),
                                                  [&](const base::Context& ctx, std::size_t i) {
                                                    auto hashed = hashFile(ctx, dir, paths[i]);
                                                    if (!hashed) return hashed.error();
                                                    files[i] = std::move(*hashed);
                                                    return base::Error();
                                                  });
  if (err) return base::fail(err);
  return files;
}

}  // namespace

CommandResult makeManifest(std::span<const std::string> args) {
  base::FlagSet flags("tavuro-publish manifest PASTA");
  const std::string* version = flags.String("version", "", "versão do cliente gravada no manifesto");
  const std::string* output = flags.String("o", "", "arquivo de saída (sem ele, a saída padrão)");
  const std::string* config =
      flags.String("config", "", "a configuração cujo client.manifestSha256 recebe o SHA-256 do manifesto (com -o)");
  const auto parsed = parseCommand(flags, args, 1);
  if (!parsed) return parsed.error();
  const std::string& dir = parsed->front();
  // The digest is that of the file the owner uploads, so there must be one.
  if (!config->empty() && output->empty()) return {2, {}, "--config precisa de -o MANIFESTO\n" + flags.Usage()};

  const auto listing = listFiles(dir, *output);
  if (!listing) return {1, {}, base::Sprintf("%v\n", listing.error())};
  std::string notes;
  for (const std::string& line : listing->leftOut) notes += "fora do manifesto: " + line + "\n";
  auto hashed = hashFiles(dir, listing->paths);
  if (!hashed) return {1, {}, notes + base::Sprintf("%v\n", hashed.error())};
  launcher::Manifest manifest{*version, 0, {}};
  std::map<std::string, std::string> indexes;
  for (HashedFile& each : *hashed) {
    if (!each.index.empty()) {
      const launcher::ChunkIndexRef ref{launcher::chunkIndexPathFor(each.file.SHA256),
                                        static_cast<std::int64_t>(each.index.size()), sha256Hex(each.index)};
      each.file.ChunkIndex = launcher::chunkIndexMember(ref);
      indexes.emplace(ref.Path, std::move(each.index));
    }
    manifest.TotalBytes += each.file.Size;
    manifest.Files.push_back(std::move(each.file));
  }
  // The launcher must accept what we publish; an empty folder, for one, it would not.
  if (base::Error invalid = launcher::validateManifest(manifest)) {
    return {1, {}, notes + base::Sprintf("%v\n", invalid)};
  }
  // Before the manifest, which must never name an index that is not there yet.
  const auto writes = writeChunkIndexes(dir, indexes);
  if (!writes) return {1, {}, notes + base::Sprintf("%v\n", writes.error())};
  if (writes->written + writes->kept + writes->removed > 0) {
    notes += base::Sprintf("índices de blocos em %s/: %d gravado(s), %d já presente(s), %d removido(s)\n",
                           launcher::kChunkIndexFolder, writes->written, writes->kept, writes->removed);
  }

  const std::string text = base::json::encode(manifest, {.indent = true}) + "\n";
  if (output->empty()) return {0, text, notes};
  if (base::Error err = sys::replaceFile(*output, text, base::kPublicFile)) {
    return {1, {}, notes + base::Sprintf("%v\n", err)};
  }
  notes += base::Sprintf("manifesto gravado em %s: %d arquivo(s), %d bytes\n", *output, manifest.Files.size(),
                         manifest.TotalBytes);
  if (config->empty()) {
    return {
        0, {}, notes + base::Sprintf("assine-o depois de pronto: tavuro-publish sign --key DONO.key %s\n", *output)};
  }
  const auto bound = bindManifest(*config, launcher::Sha256Hex(sha256Hex(text)));
  if (!bound) return {1, {}, notes + base::Sprintf("%v\n", bound.error())};
  // The manifest's own signature still serves launchers that do not read client.manifestSha256.
  return {0,
          {},
          notes + *bound + base::Sprintf("\nassine-os: tavuro-publish sign --key DONO.key %s %s\n", *output, *config)};
}

}  // namespace publish
