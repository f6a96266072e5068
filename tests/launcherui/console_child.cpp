// The console launcher over this process's own standard input and output, with an engine whose
// configuration file is missing, so it fails at once: argv[1] the configuration, argv[2] a folder.
// Prints "played=true|false" once the console has returned and the engine has finished.
#include <chrono>
#include <cstdio>

#include "launcher/launcher.h"
#include "launcherui/console.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  launcher::Options options;
  options.ConfigSource = argv[1];
  options.StateDir = argv[2];
  options.ClientDir = argv[2];
  options.RetryInterval = std::chrono::seconds(-1);
  auto engine = launcher::Launcher::New(std::move(options));
  const base::Result<bool> played = launcherui::RunConsole(*engine, "Tavuro", {});
  engine->Quit();
  engine->Done().wait();
  if (!played) {
    std::fprintf(stderr, "%s\n", played.error().message().c_str());
    return 1;
  }
  std::printf("played=%s\n", *played ? "true" : "false");
  return 0;
}
