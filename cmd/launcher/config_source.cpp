#include "config_source.h"

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"

namespace launchercmd {

const std::string_view kBuiltInConfigURL = TAVURO_DEFAULT_CONFIG_URL;

namespace {

// Of tavuro-net.json only this key is read; the router's own settings may sit beside it.
struct RouterSettings {
  std::string ConfigURL;
  static constexpr auto fields() { return std::tuple{base::json::field("configUrl", &RouterSettings::ConfigURL)}; }
};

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

}  // namespace launchercmd
