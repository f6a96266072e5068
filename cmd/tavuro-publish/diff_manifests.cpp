#include "diff_manifests.h"

#include <cstdint>
#include <map>

#include "base/context.h"
#include "base/flags.h"
#include "base/format.h"
#include "failure_text.h"
#include "launcher/manifest.h"
#include "parse_command.h"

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
  std::string out;
  Tally added, changed, removed, client;
  for (const auto& file : after->Files) {
    client.add(file.Size);
    const auto found = held.find(file.Path);
    if (found == held.end()) {
      added.add(file.Size);
      out += base::Sprintf("+ %s (%d bytes)\n", file.Path, file.Size);
    } else if (found->second->SHA256 != file.SHA256) {
      changed.add(file.Size);
      out += base::Sprintf("~ %s (%d bytes)\n", file.Path, file.Size);
    }
    if (found != held.end()) held.erase(found);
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
  return {0, out, {}};
}

}  // namespace publish
