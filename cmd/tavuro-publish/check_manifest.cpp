#include "check_manifest.h"

#include "base/context.h"
#include "base/flags.h"
#include "base/format.h"
#include "key_commands.h"
#include "failure_text.h"
#include "launcher/manifest.h"
#include "parse_command.h"

namespace publish {

CommandResult checkManifest(std::span<const std::string> args) {
  base::FlagSet flags("tavuro-publish check-manifest FONTE");
  const std::string* keyPath =
      flags.String("key", "", "a chave pública do dono (.pub): confere a assinatura FONTE.minisig, como o launcher");
  const auto parsed = parseCommand(flags, args, 1);
  if (!parsed) return parsed.error();
  std::optional<launcher::PublicationVerifier> verifier;
  if (!keyPath->empty()) {
    const auto key = loadPublicKey(*keyPath);
    if (!key) return {2, {}, base::Sprintf("%v\n", key.error())};
    verifier.emplace(*key, "");
  }
  const auto discard = [](std::string_view) {};
  const auto manifest = launcher::loadManifest(base::Context::background(), parsed->front(), "", discard,
                                               verifier ? &*verifier : nullptr);
  if (!manifest) {
    const bool refused = base::errors::as<launcher::signatureError>(manifest.error()) != nullptr;
    return {refused ? kSignatureRefused : 1, {}, failureText(manifest.error()) + "\n"};
  }
  return {0, manifestOkLine(*manifest) + "\n", {}};
}

std::string manifestOkLine(const launcher::Manifest& manifest) {
  std::int64_t bytes = 0;
  for (const auto& file : manifest.Files) bytes += file.Size;
  return base::Sprintf("manifesto ok: %d arquivo(s), %d bytes", manifest.Files.size(), bytes);
}

}  // namespace publish
