/*
 * Compares two manifests by path and prints one line per difference, then the totals. Both
 * manifests are turned into sorted maps; a pass over the new one finds additions and changes, and
 * a pass over the old one finds removals, so each group comes out in path order.
 */
#include "diff_command.h"

#include <map>

#include "base/context.h"
#include "base/flags.h"
#include "base/format.h"
#include "launcher/manifest.h"
#include "parse_command.h"

namespace publish {
namespace {

using Entries = std::map<std::string, const launcher::ManifestFile*>;

// The values point into manifest.Files, so the manifest must outlive the map. If a path were
// repeated, its last entry would win.
Entries byPath(const launcher::Manifest& manifest) {
  Entries entries;
  for (const auto& file : manifest.Files) entries[file.Path] = &file;
  return entries;
}

}  // namespace

CommandResult diffManifests(std::span<const std::string> args) {
  base::FlagSet flags("tavuro-publish diff ANTIGO NOVO");
  const auto parsed = parseCommand(flags, args, 2);
  if (!parsed) return parsed.error();
  const auto discard = [](std::string_view) {};
  const auto older = launcher::loadManifest(base::Context::background(), (*parsed)[0], "", discard);
  if (!older) return {1, {}, base::Sprintf("%s: %v\n", (*parsed)[0], older.error())};
  const auto newer = launcher::loadManifest(base::Context::background(), (*parsed)[1], "", discard);
  if (!newer) return {1, {}, base::Sprintf("%s: %v\n", (*parsed)[1], newer.error())};

  const Entries before = byPath(*older);
  const Entries after = byPath(*newer);
  std::string lines;
  int added = 0, changed = 0, removed = 0;
  for (const auto& [path, file] : after) {
    const auto old = before.find(path);
    if (old == before.end()) {
      lines += "+ " + path + "\n";
      ++added;
    } else if (old->second->SHA256 != file->SHA256 || old->second->Size != file->Size) {
      lines += "~ " + path + "\n";
      ++changed;
    }
  }
  for (const auto& [path, file] : before) {
    // Paths in both manifests were already judged by the first loop; only those missing from the
    // new one are left to report.
    if (after.contains(path)) continue;
    lines += "- " + path + " (continua no disco dos jogadores: o launcher não apaga arquivos)\n";
    ++removed;
  }
  return {0, lines + base::Sprintf("%d novo(s), %d mudado(s), %d removido(s)\n", added, changed, removed), {}};
}

}  // namespace publish
