// The launcher's entry. For now it reads its command line and shows its usage; the engine and the
// window are wired in as they land.
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = launchercmd::parseCommandLine(args);
  if (!parsed.outcome.ok()) {
    std::fputs(parsed.outcome.text.c_str(), stderr);
    return parsed.outcome.exitStatus();
  }
  std::fputs("O launcher ainda não abre a janela nesta versão; use -help para ver as opções.\n", stderr);
  return 0;
}
