// tavuro-bridge: a stand-in for the Android host app's bridge, for the tests and the demo. It
// serves the bridge's HTTP API on 127.0.0.1 at a port the system picks and keeps the container's
// settings in memory, so a launcher started with TAVURO_BRIDGE_URL and TAVURO_BRIDGE_TOKEN can read
// and change them.
//
// Its first line on standard output is the address to give the launcher, "http://127.0.0.1:PORT";
// after that one line per request. It runs until it is killed; it does not read its standard
// input, so it can run in the background of a shell script.
//
// Options:
//   -token TEXT     the token every request must carry in X-Tavuro-Token (default: the variable
//                   TAVURO_BRIDGE_TOKEN, else "teste"); a request without it gets 401
//   -record FILE    appends one line per request that changes or does something: "profile ID",
//                   "advanced JSON", "reset", "restart", "open-url URL"
//   -version-code N, -version-name TEXT   the host app's version in the state (default 1, "1.0.0")
//   -stall PATHS    comma-separated paths ("*": all) whose answer never comes
//   -fail PATHS     comma-separated paths ("*": all) answered with HTTP 500
//   -refuse-open    "/open-url" answers {"ok":false}
//
// The state starts on the profile "equilibrado" of three; applying a profile takes its settings,
// changing the settings makes the active profile "personalizado", and reset goes back to the start.
// Exit status 2 for a bad command line, 1 when it cannot listen.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "network/bridge.h"
#include "support/http_server.h"

namespace {

using launcher::BridgeAdvanced;
using launcher::BridgeProfile;
using launcher::BridgeState;

constexpr char kStartProfile[] = "equilibrado";
constexpr char kCustomProfile[] = "personalizado";

struct Preset {
  BridgeProfile profile;
  BridgeAdvanced advanced;
};

const std::vector<Preset>& presets() {
  static const std::vector<Preset> all = {
      {{kStartProfile, "Equilibrado", "Bom para a maioria dos aparelhos"},
       {"1280x720", "turnip,virgl", "dxvk", "INTERMEDIATE", true, 0}},
      {{"desempenho", "Desempenho", "Menos detalhe, mais quadros"},
       {"1024x768", "turnip,virgl", "dxvk", "PERFORMANCE", true, 1}},
      {{"compatibilidade", "Compatibilidade", "Para aparelhos que travam"},
       {"800x600", "vortek,gladio", "wined3d", "STABILITY", false, 0}},
  };
  return all;
}

struct Setup {
  std::string token;
  std::string recordPath;
  std::vector<std::string> stall;
  std::vector<std::string> fail;
  bool refuseOpen = false;
};

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  for (const std::string& entry : paths) {
    if (entry == "*" || entry == path) return true;
  }
  return false;
}

std::vector<std::string> pathList(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const auto comma = text.find(',');
    if (const auto part = base::trimSpace(text.substr(0, comma)); !part.empty()) paths.emplace_back(part);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return paths;
}

class Bridge {
 public:
  Bridge(Setup setup, std::int64_t versionCode, std::string versionName) : setup_(std::move(setup)) {
    state_.Android = true;
    state_.Device = "Aparelho de teste";
    state_.GPU = "Adreno (TM) 650";
    state_.Adreno = true;
    state_.VersionCode = versionCode;
    state_.VersionName = std::move(versionName);
    for (const Preset& preset : presets()) state_.Profiles.push_back(preset.profile);
    reset();
  }

  support::HttpRoute answer(const support::HttpRecord& request) {
    say(base::Sprintf("%s %s", request.method, request.path));
    if (request.header(launcher::kBridgeTokenHeader) != setup_.token) return json(401, R"({"ok":false})");
    if (listed(setup_.stall, request.path)) return {.stall = support::HttpRoute::Stall::BeforeHead};
    if (listed(setup_.fail, request.path)) return json(500, R"({"ok":false})");

    std::lock_guard lock(mu_);
    if (request.method == "GET" && request.path == "/state") return json(200, base::json::encode(state_));
    if (request.method != "POST") return json(404, R"({"ok":false})");
    if (request.path == "/profile") {
      auto wanted = base::json::decode<launcher::BridgeProfileRequest>(request.body);
      const Preset* preset = wanted ? find(wanted->ID) : nullptr;
      if (preset == nullptr) return json(400, R"({"ok":false})");
      state_.ActiveProfile = preset->profile.ID;
      state_.Advanced = preset->advanced;
      return changed("profile " + preset->profile.ID);
    }
    if (request.path == "/advanced") {
      auto advanced = base::json::decode<BridgeAdvanced>(request.body);
      if (!advanced) return json(400, R"({"ok":false})");
      state_.Advanced = *advanced;
      state_.ActiveProfile = kCustomProfile;
      return changed("advanced " + base::json::encode(*advanced));
    }
    if (request.path == "/reset") {
      reset();
      return changed("reset");
    }
    if (request.path == "/restart") {
      record("restart");
      return json(200, R"({"ok":true})");
    }
    if (request.path == "/open-url") {
      auto open = base::json::decode<launcher::BridgeOpenRequest>(request.body);
      if (!open) return json(400, R"({"ok":false})");
      record("open-url " + open->URL);
      return json(200, base::json::encode(launcher::BridgeOpenAnswer{!setup_.refuseOpen}));
    }
    return json(404, R"({"ok":false})");
  }

 private:
  static support::HttpRoute json(int status, std::string body) {
    return {.body = std::move(body), .status = status, .headers = {{"Content-Type", "application/json"}}};
  }

  static const Preset* find(const std::string& id) {
    for (const Preset& preset : presets()) {
      if (preset.profile.ID == id) return &preset;
    }
    return nullptr;
  }

  void reset() {
    state_.ActiveProfile = kStartProfile;
    state_.Advanced = presets().front().advanced;
  }

  support::HttpRoute changed(const std::string& line) {
    record(line);
    return json(200, base::json::encode(launcher::BridgeChangeAnswer{true, state_.ActiveProfile}));
  }

  // Under mu_, so lines from concurrent requests never interleave.
  void record(const std::string& line) {
    if (setup_.recordPath.empty()) return;
    // Opened and closed per line, so a test may read the file at any time.
    std::ofstream out(base::fsPath(setup_.recordPath), std::ios::app | std::ios::binary);
    out << line << '\n';
    if (!out.flush()) say("registro: não foi possível escrever em " + setup_.recordPath);
  }

  static void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

  const Setup setup_;
  std::mutex mu_;
  BridgeState state_;  // guarded by mu_
};

}  // namespace

int main(int argc, char** argv) {
  base::FlagSet flags("tavuro-bridge");
  const char* envToken = std::getenv(launcher::kBridgeTokenEnv);
  const auto* token =
      flags.String("token", envToken != nullptr ? envToken : "teste", "token esperado em X-Tavuro-Token");
  const auto* recordPath = flags.String("record", "", "arquivo onde anotar cada pedido que muda ou faz algo");
  const auto* versionCode = flags.Int("version-code", 1, "versionCode do app");
  const auto* versionName = flags.String("version-name", "1.0.0", "versionName do app");
  const auto* stall = flags.String("stall", "", "caminhos (separados por vírgula, * = todos) que nunca respondem");
  const auto* fail = flags.String("fail", "", "caminhos (separados por vírgula, * = todos) que respondem HTTP 500");
  const auto* refuseOpen = flags.Bool("refuse-open", false, "/open-url responde ok false");
  const std::vector<std::string> args(argv + 1, argv + argc);
  const base::ParseOutcome outcome = flags.Parse(args);
  if (!outcome.ok()) {
    std::fputs(outcome.text.c_str(), stderr);
    return outcome.exitStatus();
  }

  Bridge bridge({.token = *token,
                 .recordPath = *recordPath,
                 .stall = pathList(*stall),
                 .fail = pathList(*fail),
                 .refuseOpen = *refuseOpen},
                *versionCode, *versionName);
  auto server = support::HttpServer::start();
  if (!server) {
    std::fprintf(stderr, "tavuro-bridge: %s\n", server.error().message().c_str());
    return 1;
  }
  (*server)->handle([&bridge](const support::HttpRecord& request) { return bridge.answer(request); });
  std::fputs(((*server)->url("") + "\n").c_str(), stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
