#include "config_source.h"

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "sys/files.h"

namespace launchercmd {

const std::string_view kBuiltInConfigURL = TAVURO_DEFAULT_CONFIG_URL;
const std::string_view kBuiltInPublicKey = TAVURO_DEFAULT_PUBLIC_KEY;

namespace {

// Of tavuro-net.json only these keys are read, each on its own, so that a malformed one costs only
// what reads it; the router's own settings may sit beside them.
struct ConfigURLSetting {
  std::string ConfigURL;
  static constexpr auto fields() { return std::tuple{base::json::field("configUrl", &ConfigURLSetting::ConfigURL)}; }
};

struct PublicKeySetting {
  std::string PublicKey;
  static constexpr auto fields() { return std::tuple{base::json::field("publicKey", &PublicKeySetting::PublicKey)}; }
};

// An empty line gives nullopt and a malformed one an error naming `where`, so callers can tell "no
// key" from "bad key".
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
  ConfigURLSetting setting;
  if (base::json::decode(*text, setting) || setting.ConfigURL.empty()) {
    return base::fail(base::errors::New("tavuro-net.json sem configUrl"));
  }
  return setting.ConfigURL;
}

base::Result<std::optional<launcher::PublicKey>> ownerPublicKey(std::string_view commandLine,
                                                                std::string_view builtInURL,
                                                                std::string_view builtInKey,
                                                                std::string_view routerDir) {
  if (!commandLine.empty()) return keyFrom(commandLine, "-public-key");
  if (!builtInURL.empty()) return keyFrom(builtInKey, "TAVURO_DEFAULT_PUBLIC_KEY");
  // Without the file there is no configuration address either, unless -config gave one.
  const auto text = base::readFile(base::joinPath(routerDir, "tavuro-net.json"));
  if (!text) return std::nullopt;
  constexpr std::string_view kWhere = "tavuro-net.json (publicKey)";
  PublicKeySetting setting;
  if (const base::Error err = base::json::decode(*text, setting)) {
    // A key that is there but no text is named; a file that is no JSON object names no key.
    const auto* field = base::errors::as<base::json::FieldError>(err);
    if (field && !field->path.empty()) {
      return base::fail(base::Errorf("chave pública inválida em %s: %s", kWhere, field->problem));
    }
    return std::nullopt;
  }
  return keyFrom(setting.PublicKey, kWhere);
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
