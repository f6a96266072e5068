// The launcher's entry: reads the command line, settles the folders beside the executable, opens
// the logs, finds the configuration and the node name, builds the engine and hands it to the
// front-end (the window on Windows, the console elsewhere); when that returns, waits for the game
// or the engine to end.
//
// Exit status: 0 after a normal end, 1 after a fatal start-up error (shown to the player), 2 for
// a bad command line. On Windows the installer's switches -set-registry and -install-to do their
// work and end with 0 or 1, a start from a folder that holds no installation offers the
// installation instead, and every other start makes sure of the game's registry key. Other
// systems have no installer: the switches end with an error, and any folder is used as it is.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "config_source.h"
#include "crash.h"
#include "engine_setup.h"
#include "fail.h"
#include "front_end.h"
#include "hostname.h"
#include "install.h"
#include "launcher/launcher.h"
#include "logs.h"
#include "network/router_client.h"
#include "options.h"
#include "paths.h"
#include "registry.h"
#include "shutdown.h"
#include "sys/process.h"
#include "sys/terminal.h"

using namespace launchercmd;

int main(int argc, char** argv) {
  // The Windows build is a window program: started from a console, its usage and reports go there.
  sys::connectConsole(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = parseCommandLine(args);
  if (!parsed.outcome.ok()) {
    std::fputs(parsed.outcome.text.c_str(), stderr);
    return parsed.outcome.exitStatus();
  }
  const CommandLine& options = parsed.options;
  reportCrashes();

  Logs logs;  // standard error until the files are open
  const auto executable = sys::executablePath();
  if (!executable) fail(logs, "%v", executable.error());
  const Paths paths = pathsFor(*executable);

  // The installer's switches and the install offer never open a log or the launcher's window.
#ifdef _WIN32
  if (!options.setRegistry.empty()) return writeRegistry(options.setRegistry) ? 1 : 0;
  if (!options.installTo.empty()) return runInstallTo(*executable, options.installTo, options.installFor);
  if (!options.noInstall && !isInstalled(paths.programDir)) {
    offerInstall(*executable);
    return 0;
  }
  if (!options.noInstall) ensureRegistry(*executable, clientDirFor(options, paths));
#else
  if (!options.setRegistry.empty()) fail(logs, "%s", windowsOnlySwitch("set-registry"));
  if (!options.installTo.empty()) fail(logs, "%s", windowsOnlySwitch("install-to"));
  const bool installed = options.noInstall || isInstalled(paths.programDir);
#endif

  if (base::Error err = makeStateFolder(paths.stateDir)) fail(logs, "%v", err);
  logs.open(paths.mainLog, paths.crashLog);
#ifndef _WIN32
  if (!installed) {
    logs.write(base::Sprintf("aviso: sem instalação em %s; seguindo sem oferecer a instalação", paths.programDir));
  }
#endif

  std::string configSource = options.config;
  if (configSource.empty()) {
    auto builtInOrFile = defaultConfigURL(kBuiltInConfigURL, paths.routerDir);
    if (!builtInOrFile) fail(logs, "%v", builtInOrFile.error());
    configSource = *builtInOrFile;
  }
  const auto ownerKey = ownerPublicKey(options.publicKey, kBuiltInConfigURL, kBuiltInPublicKey, paths.routerDir);
  if (!ownerKey) fail(logs, "%v", ownerKey.error());
  // With a key, the engine names the one in force, which may have moved on from the pin.
  if (!*ownerKey)
    logs.write("aviso: sem chave pública do dono (publicKey); a configuração e o manifesto não são conferidos");
  std::string hostname = options.hostname;
  if (hostname.empty()) {
    auto persisted = persistedHostname(paths.stateDir);
    if (!persisted) fail(logs, "não consegui sortear o nome do nó: %v", persisted.error());
    hostname = *persisted;
  }
  std::error_code ignored;
  const bool updatesOff = std::filesystem::exists(base::fsPath(paths.noUpdateMark), ignored);

  EngineSetup setup = engineSetup(options, paths, *executable, configSource, hostname, updatesOff);
  setup.router.Logf = logs.plainSink();
  setup.engine.Tailnet = launcher::NewRouter(setup.router);
  setup.engine.Logf = logs.plainSink();
  setup.engine.OwnerKey = *ownerKey;
  if (pinIsInRouterSettings(options.publicKey, kBuiltInConfigURL)) {
    setup.engine.MovePinnedKey = [routerDir = paths.routerDir](const launcher::PublicKey& key) {
      return movePinnedKey(routerDir, key);
    };
  }
  auto engine = launcher::Launcher::New(std::move(setup.engine));

  FrontEnd frontEnd(logs.maskingSink());  // kept to the end: its CPU log runs while the game does
  const auto played = frontEnd.run(*engine, "Tavuro");
  if (!played) {
    quitAndWait(*engine, logs.plainSink());
    fail(logs, "não consegui abrir a janela do launcher: %v", played.error());
  }
  if (*played) {
    engine->Done().wait();
    logs.write("jogo fechou; saindo");
    return 0;
  }
  logs.write("janela fechada antes de Jogar; saindo");
  if (!quitAndWait(*engine, logs.plainSink())) {
    // The engine's destructor would wait for the tasks that did not stop; leave them behind.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
