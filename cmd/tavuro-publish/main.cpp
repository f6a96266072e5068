// tavuro-publish: the server owner's side of what the launcher reads. Each subcommand checks or
// prepares one of the published files exactly as the launcher will see it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check_config.h"
#include "output.h"

namespace {

constexpr std::string_view kUsage =
    "Uso: tavuro-publish COMANDO [opções]\n"
    "\n"
    "Ferramenta do dono do servidor: confere os arquivos publicados como o launcher os vê.\n"
    "\n"
    "Comandos:\n"
    "  check-config FONTE [--state PASTA]\n"
    "        lê a configuração publicada (URL http(s) ou arquivo) como o launcher lê,\n"
    "        com o cache config-cache.json em PASTA quando dada.\n"
    "        Saída 0: configuração ok; 1: documento obtido mas inválido;\n"
    "        3: documento não obtido; 2: uso errado.\n"
    "\n"
    "Use \"tavuro-publish COMANDO --help\" para as opções de um comando.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return publish::emit({2, {}, std::string(kUsage)});
  const std::string& command = args.front();
  const std::span<const std::string> rest(args.begin() + 1, args.end());
  if (command == "check-config") return publish::emit(publish::checkConfig(rest));
  if (command == "-h" || command == "-help" || command == "--help" || command == "help") {
    return publish::emit({0, std::string(kUsage), {}});
  }
  return publish::emit({2, {}, "comando desconhecido: " + command + "\n\n" + std::string(kUsage)});
}
