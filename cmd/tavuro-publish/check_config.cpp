/*
 * Checks a published configuration by loading it through the launcher's own loader, then gathers
 * the result as a status, a text for standard output and one for standard error. A load failure
 * ends the check, while a copy served from the cache is still examined. Warnings go to the error
 * text and leave the status alone. The deep check comes last, and works on the configuration that
 * was loaded, with the same verifier.
 */
#include "check_config.h"

#include <chrono>
#include <optional>

#include "base/context.h"
#include "base/flags.h"
#include "base/format.h"
#include "config_lint.h"
#include "deep_check.h"
#include "failure_text.h"
#include "key_commands.h"
#include "parse_command.h"
#include "publication/config.h"
#include "publication/document_fetch.h"
#include "publication/minisign.h"
#include "publication/publication_trust.h"

namespace publish {
namespace {

// The signature published beside the configuration, as a launcher fetches it; none when there is
// none to read (an unsigned publication).
std::optional<launcher::Signature> publishedSignature(const std::string& source) {
  // Bypasses caches so that the warnings speak of the signature published now. A failed fetch and
  // a text that doesn't parse both give none: only warnings hang on this result, and the verdict
  // on the signature belongs to the verifier in checkConfig.
  const auto text = launcher::fetchDocument(base::Context::background(), launcher::signatureSource(source),
                                            {std::chrono::seconds(20), launcher::kMaxSignatureBytes},
                                            launcher::Caching::CachingBypassed);
  if (!text) return std::nullopt;
  auto signature = launcher::parseSignature(*text);
  if (!signature) return std::nullopt;
  return std::move(*signature);
}

}  // namespace

CommandResult checkConfig(std::span<const std::string> args) {
  base::FlagSet flags("tavuro-publish check-config FONTE");
  const std::string* stateDir = flags.String("state", "", "pasta do cache config-cache.json (como a do launcher)");
  const bool* deep = flags.Bool("deep", false,
                                "confere também o manifesto, um intervalo de bytes de um arquivo do cliente, um "
                                "índice de blocos e o sha256 das versões publicadas do launcher e do roteador");
  const std::string* keyPath =
      flags.String("key", "", "a chave pública do dono (.pub): confere a assinatura FONTE.minisig, como o launcher");
  const auto parsed = parseCommand(flags, args, 1);
  if (!parsed) return parsed.error();
  // Stays empty without --key, and the loader and the deep check then get a null pointer. It is
  // declared out here because both use it.
  std::optional<launcher::PublicationVerifier> verifier;
  if (!keyPath->empty()) {
    const auto key = loadPublicKey(*keyPath);
    // A key that can't be loaded counts as wrong usage, so nothing is fetched.
    if (!key) return {2, {}, base::Sprintf("%v\n", key.error())};
    verifier.emplace(*key, *stateDir);
  }

  // The launcher's log lines would only repeat what the result says.
  const auto discard = [](std::string_view) {};
  const auto loaded = launcher::loadConfig(base::Context::background(), parsed->front(), *stateDir, discard,
                                           launcher::kConfigFetchLimits, verifier ? &*verifier : nullptr);
  if (!loaded) {
    const auto* record = base::errors::as<launcher::configError>(loaded.error());
    // The order decides: a refused signature is reported as such whatever else the error holds. Of
    // the rest, only a configuration error marked invalid gives 1; anything else gives 3.
    const int status = base::errors::as<launcher::signatureError>(loaded.error()) ? kSignatureRefused
                       : record && record->invalid                                ? kConfigInvalid
                                                                                  : kConfigNotObtained;
    return {status, {}, failureText(loaded.error()) + "\n"};
  }
  CommandResult result{
      kConfigOk, base::Sprintf("configuração ok (servidor %s)\n", loaded->config.Server.TailscaleIP), {}};
  if (loaded->fromCache) {
    result.out += "usando a cópia em cache: " + failureText(loaded->fallbackReason) + "\n";
    result.status = kConfigFromCache;
  }
  std::vector<std::string> warnings = configWarnings(loaded->config, loaded->document);
  // Skipped for a cached copy, because the signature at the source belongs to the published
  // document, not to the one loaded. Without --key it is still read, so expiry warnings appear
  // there too.
  if (const auto signature = loaded->fromCache ? std::nullopt : publishedSignature(parsed->front())) {
    for (std::string& warning :
         signatureWarnings(loaded->config, signature->trustedComment, std::chrono::system_clock::now())) {
      warnings.push_back(std::move(warning));
    }
  }
  for (const std::string& warning : warnings) result.err += "aviso: " + warning + "\n";
  if (*deep) {
    const DeepReport report = deepCheck(base::Context::background(), loaded->config, verifier ? &*verifier : nullptr);
    result.out += report.out;
    result.err += report.err;
    // Replaces only an ok status. With a cached copy and a failed deep check the status stays 4,
    // and the failure shows in the report's text.
    if (report.failed && result.status == kConfigOk) result.status = kDeepCheckFailed;
  }
  return result;
}

}  // namespace publish
