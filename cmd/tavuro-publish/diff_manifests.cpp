#include "diff_manifests.h"

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_set>

#include "base/context.h"
#include "base/flags.h"
#include "base/format.h"
#include "chunk_indexes.h"
#include "content/chunk_index.h"
#include "failure_text.h"
#include "filesync/delta_download.h"
#include "filesync/delta_plan.h"
#include "parse_command.h"
#include "publication/manifest.h"
#include "sys/http.h"

namespace publish {

namespace {

struct Tally {
  int files = 0;
  std::int64_t bytes = 0;

  void add(std::int64_t size) {
    ++files;
    bytes += size;
  }
};

// What a launcher at the old manifest reuses when it builds a changed file from the chunks of its
// seeds: the old file at the same path and the files the old manifest lists and the new one does
// not, cut as their own indexes say.
class Reuse {
 public:
  Reuse(const launcher::Manifest& before, const launcher::Manifest& after, std::string oldBase, std::string newBase)
      : before_(before), oldBase_(std::move(oldBase)), newBase_(std::move(newBase)) {
    std::unordered_set<std::string_view> listed;
    for (const auto& file : after.Files) listed.insert(file.Path);
    for (const auto& file : before.Files) {
      if (!listed.contains(file.Path)) leftBehind_.push_back(&file);
    }
  }

  // The bytes the launcher downloads for `file`, its index included; none without a usable index,
  // when the file travels whole. Problems go to `notes`.
  std::optional<std::int64_t> bytesFor(const launcher::ManifestFile& file, std::string& notes) {
    const auto index = loadChunkIndex(ctx_, client_, newBase_, file);
    if (!index) {
      notes += base::Sprintf("aviso: índice de blocos de %s: %v; contado inteiro\n", file.Path, index.error());
      return std::nullopt;
    }
    if (!*index) return std::nullopt;
    std::unordered_set<launcher::ChunkKey, launcher::ChunkKeyHash> held;
    for (const launcher::ManifestFile* seed : seedsOf(file)) {
      const launcher::ChunkIndex* seedIndex = oldIndexOf(*seed, notes);
      // The launcher cuts a seed with the new index's sizes; an index of other sizes says nothing of that.
      if (!seedIndex || seedIndex->sizes != (*index)->sizes) continue;
      for (const auto& chunk : seedIndex->chunks) held.insert(launcher::keyOf(chunk));
    }
    std::vector<launcher::ChunkSource> sources((*index)->chunks.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (held.contains(launcher::keyOf((*index)->chunks[i]))) sources[i].kind = launcher::ChunkSource::Kind::Seed;
    }
    const launcher::DeltaPlan plan = launcher::planDelta(**index, sources, launcher::kMaxRangeBytes);
    const auto indexBytes = static_cast<std::int64_t>(launcher::kChunkIndexHeaderBytes +
                                                      (*index)->chunks.size() * launcher::kChunkIndexEntryBytes);
    return indexBytes + plan.fetchBytes;
  }

 private:
  std::vector<const launcher::ManifestFile*> seedsOf(const launcher::ManifestFile& file) const {
    std::vector<const launcher::ManifestFile*> seeds;
    for (const auto& old : before_.Files) {
      if (old.Path == file.Path) seeds.push_back(&old);
    }
    seeds.insert(seeds.end(), leftBehind_.begin(), leftBehind_.end());
    return seeds;
  }

  const launcher::ChunkIndex* oldIndexOf(const launcher::ManifestFile& file, std::string& notes) {
    auto [it, fresh] = oldIndexes_.try_emplace(file.Path);
    if (fresh) {
      auto index = loadChunkIndex(ctx_, client_, oldBase_, file);
      if (!index) {
        notes += base::Sprintf("aviso: índice de blocos de %s no manifesto antigo: %v\n", file.Path, index.error());
      } else {
        it->second = std::move(*index);
      }
    }
    return it->second ? &*it->second : nullptr;
  }

  const launcher::Manifest& before_;
  const std::string oldBase_;
  const std::string newBase_;
  std::vector<const launcher::ManifestFile*> leftBehind_;
  std::map<std::string, std::optional<launcher::ChunkIndex>> oldIndexes_;
  base::Context ctx_ = base::Context::background();
  sys::HttpClient client_;
};

}  // namespace

CommandResult diffManifests(std::span<const std::string> args) {
  base::FlagSet flags("tavuro-publish diff ANTIGO NOVO");
  const auto parsed = parseCommand(flags, args, 2);
  if (!parsed) return parsed.error();
  const auto discard = [](std::string_view) {};
  const auto load = [&](const std::string& source) {
    return launcher::loadManifest(base::Context::background(), source, "", discard);
  };
  const auto before = load((*parsed)[0]);
  if (!before) return {1, {}, base::Sprintf("%s: %s\n", (*parsed)[0], failureText(before.error()))};
  const auto after = load((*parsed)[1]);
  if (!after) return {1, {}, base::Sprintf("%s: %s\n", (*parsed)[1], failureText(after.error()))};

  // A player at the old manifest holds its hashes as the record of the last sync: a path with the
  // same hash is trusted, any other listed path is fetched.
  std::map<std::string, const launcher::ManifestFile*> held;
  for (const auto& file : before->Files) held[file.Path] = &file;
  Reuse reuse(*before, *after, launcher::resolveBaseURL((*parsed)[0], ""), launcher::resolveBaseURL((*parsed)[1], ""));
  std::string out;
  std::string notes;
  Tally added, changed, removed, client;
  std::int64_t withReuse = 0;
  bool reused = false;
  for (const auto& file : after->Files) {
    client.add(file.Size);
    const auto found = held.find(file.Path);
    const bool isNew = found == held.end();
    const bool same = !isNew && found->second->SHA256 == file.SHA256;
    if (!isNew) held.erase(found);
    if (same) continue;
    (isNew ? added : changed).add(file.Size);
    const std::optional<std::int64_t> partial = reuse.bytesFor(file, notes);
    withReuse += partial.value_or(file.Size);
    reused = reused || partial;
    out += partial ? base::Sprintf("%s %s (%d bytes; %d com reaproveitamento)\n", isNew ? "+" : "~", file.Path,
                                   file.Size, *partial)
                   : base::Sprintf("%s %s (%d bytes)\n", isNew ? "+" : "~", file.Path, file.Size);
  }
  for (const auto& file : before->Files) {
    if (!held.contains(file.Path)) continue;
    removed.add(file.Size);
    out += base::Sprintf("- %s\n", file.Path);
  }
  out += base::Sprintf("novos: %d arquivo(s), %d bytes\n", added.files, added.bytes);
  out += base::Sprintf("alterados: %d arquivo(s), %d bytes\n", changed.files, changed.bytes);
  out += base::Sprintf("removidos: %d arquivo(s) (o launcher não os apaga)\n", removed.files);
  out += base::Sprintf("a baixar: %d arquivo(s), %d bytes de %d bytes do cliente\n", added.files + changed.files,
                       added.bytes + changed.bytes, client.bytes);
  if (reused) {
    out += base::Sprintf("a baixar com reaproveitamento de blocos: %d bytes (índices incluídos)\n", withReuse);
  }
  return {0, out, notes};
}

}  // namespace publish
