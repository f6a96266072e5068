/*
 * Builds the warning list from two views of the same configuration: the raw document, which still
 * shows keys the parsed struct has no member for, and the parsed Config, whose values show what is
 * missing or has no effect.
 */
#include "config_lint.h"

#include "base/format.h"

namespace publish {

std::vector<std::string> configWarnings(const launcher::Config& config, std::string_view document) {
  std::vector<std::string> warnings;
  for (const std::string& key : base::json::unknownKeys<launcher::Config>(document)) {
    // A nested key arrives as a dotted path, so "client.//" passes by its ending just as a
    // top-level "//" passes by equality.
    if (key == kCommentKey || key.ends_with("." + std::string(kCommentKey))) continue;
    warnings.push_back(base::Sprintf("chave desconhecida %q: o launcher a ignora", key));
  }
  if (config.Client.ManifestURL.empty()) {
    warnings.push_back(
        "sem client.manifestUrl: o launcher não atualiza o cliente, só confere se os arquivos do jogo estão na pasta");
    if (!config.Client.BaseURL.empty()) warnings.emplace_back("client.baseUrl não é usado sem client.manifestUrl");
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

}  // namespace publish
