#include "config_source.h"

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "sys/files.h"

namespace launchercmd {

const std::string_view kBuiltInConfigURL = TAVURO_DEFAULT_CONFIG_URL;
const std::string_view kBuiltInPublicKey = TAVURO_DEFAULT_PUBLIC_KEY;

namespace {

// Of tavuro-net.json only these keys are read; the router's own settings may sit beside them.
struct RouterSettings {
  std::string ConfigURL;
  std::string PublicKey;
  static constexpr auto fields() {
    return std::tuple{base::json::field("configUrl", &RouterSettings::ConfigURL),
                      base::json::field("publicKey", &RouterSettings::PublicKey)};
  }
};

base::Result<std::optional<launcher::PublicKey>> keyFrom(std::string_view line, std::string_view where) {
  if (line.empty()) return std::nullopt;
  auto key = launcher::parsePublicKeyLine(line);
  if (!key) return base::fail(base::Errorf("chave pública inválida em %s: %v", where, key.error()));
  return *key;
}

}  // namespace

base::Result<std::string> defaultConfigURL(std::string_view builtIn, std::string_view routerDir) {
  if (!builtIn.empty()) return std::string(builtIn);
  auto text = base::readFile(base::joinPath(routerDir, "tavuro-net.json"));
  if (!text) return base::fail(base::Errorf("sem -config e sem tavuro-net/tavuro-net.json: %v", text.error()));
  RouterSettings settings;
  if (base::json::decode(*text, settings) || settings.ConfigURL.empty()) {
    return base::fail(base::errors::New("tavuro-net.json sem configUrl"));
  }
  return settings.ConfigURL;
}

base::Result<std::optional<launcher::PublicKey>> ownerPublicKey(std::string_view commandLine,
                                                                std::string_view builtInURL,
                                                                std::string_view builtInKey,
                                                                std::string_view routerDir) {
  if (!commandLine.empty()) return keyFrom(commandLine, "-public-key");
  if (!builtInURL.empty()) return keyFrom(builtInKey, "TAVURO_DEFAULT_PUBLIC_KEY");
  // Without the file there is no configuration address either, unless -config gave one.
  const auto text = base::readFile(base::joinPath(routerDir, "tavuro-net.json"));
  RouterSettings settings;
  if (!text || base::json::decode(*text, settings)) return std::nullopt;
  return keyFrom(settings.PublicKey, "tavuro-net.json (publicKey)");
}

bool pinIsInRouterSettings(std::string_view commandLine, std::string_view builtInURL) {
  return commandLine.empty() && builtInURL.empty();
}

base::Error movePinnedKey(std::string_view routerDir, const launcher::PublicKey& key) {
  const std::string path = base::joinPath(routerDir, "tavuro-net.json");
  const auto text = base::readFile(path);
  if (!text) return text.error();
  // The router's own settings may sit beside ours: the document is kept whole, in its order.
  auto settings = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (!settings.is_object()) return base::Errorf("%s não é um objeto JSON", path);
  settings["publicKey"] = launcher::publicKeyLine(key);
  return sys::replaceFile(path, settings.dump(2) + "\n", base::kPublicFile);
}

}  // namespace launchercmd
