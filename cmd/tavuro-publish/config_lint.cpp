/*
 * Finds what is valid in a configuration or its signature but probably not what the owner meant,
 * and words it as warnings. One function reads the configuration and its raw document, the other
 * the signature's trusted comment. Both only return texts, in the order found; the caller decides
 * how to show them.
 */
#include "config_lint.h"

#include "base/format.h"
#include "base/log.h"
#include "publication/minisign.h"

namespace publish {

// The document is needed beside the decoded configuration because unknown keys leave no trace in
// the latter.
std::vector<std::string> configWarnings(const launcher::Config& config, std::string_view document) {
  std::vector<std::string> warnings;
  for (const std::string& key : base::json::unknownKeys<launcher::Config>(document)) {
    // Comment keys are passed over at the top level and inside any block. The dot is part of the
    // match, so a longer key that merely ends in the same letters is still reported.
    if (key == kCommentKey || key.ends_with("." + std::string(kCommentKey))) continue;
    warnings.push_back(base::Sprintf("chave desconhecida %q: o launcher a ignora", key));
  }
  // The two inner warnings apply only here, since both members serve the manifest.
  if (config.Client.ManifestURL.empty()) {
    warnings.push_back(
        "sem client.manifestUrl: o launcher não atualiza o cliente, só confere se os arquivos do jogo estão na pasta");
    if (!config.Client.BaseURL.empty()) warnings.emplace_back("client.baseUrl não é usado sem client.manifestUrl");
    if (config.Client.ManifestSHA256) warnings.emplace_back("client.manifestSha256 não é usado sem client.manifestUrl");
  }
  if (!config.Server.Name.empty()) warnings.emplace_back("server.name não é usado pelo launcher (só informativo)");
  if (!config.Client.Version.empty()) {
    warnings.emplace_back("client.version não é usado pelo launcher (só informativo; a versão vale pelo manifesto)");
  }
  if (config.Android) {
    if (config.Android->VersionCode <= 0) {
      warnings.emplace_back("bloco android com versionCode 0 ou menos: o launcher nunca oferece a atualização");
    }
    if (!config.Android->SHA256.empty()) warnings.emplace_back("android.sha256 não é usado pelo launcher");
  }
  return warnings;
}

// The expiry branches exclude one another, so at most one speaks: unreadable, absent, already
// past, or near. The manifest warning is independent of them.
std::vector<std::string> signatureWarnings(const launcher::Config& config, std::string_view trustedComment,
                                           std::chrono::system_clock::time_point now) {
  std::vector<std::string> warnings;
  if (const auto expires = launcher::expiryTime(trustedComment); !expires) {
    warnings.push_back(expires.error().message());
  } else if (!*expires) {
    warnings.emplace_back(
        "a assinatura não vence (sem expires: no comentário confiável): uma cópia antiga dela vale para sempre; "
        "tavuro-publish sign põe um prazo (--valid)");
  } else if (base::Error expired = launcher::checkExpiry(trustedComment, now)) {
    warnings.push_back(expired.message());
  } else if (const std::chrono::seconds left = std::chrono::seconds(**expires) -
                                               std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
             left < kExpiryWarningAhead) {
    // The limit's count is printed as days, so the constant must stay in days; the comparison
    // above would accept another unit, but the text would be wrong. Adding what is left to now
    // gives the expiry back as a clock time.
    warnings.push_back(base::Sprintf(
        "a assinatura vence em %s, daqui a menos de %d dias: assine a publicação de novo antes, ou os launchers "
        "com a chave a recusam",
        base::formatLogTime(now + left), kExpiryWarningAhead.count()));
  }
  if (!config.Client.ManifestURL.empty() && !config.Client.ManifestSHA256) {
    warnings.emplace_back(
        "sem client.manifestSha256, a assinatura não prende o manifesto: o host pode servir no lugar dele outro "
        "manifesto assinado por você; preencha-o com tavuro-publish manifest PASTA -o MANIFESTO --config");
  }
  return warnings;
}

}  // namespace publish
