/*
 * Turns the launcher's arguments into a plain CommandLine and an outcome. The options are declared
 * first with their defaults and help texts, then parsed together, and the values are copied out
 * before the flag set goes away. A number that parses but doesn't fit the engine's type ends as
 * the same kind of failure as a bad option. The caller must look at the outcome before it uses the
 * options.
 */
#include "options.h"

#include <utility>

#include "base/format.h"

namespace launchercmd {

namespace {

// The installer and the game's registry key exist only in the Windows build.
#ifdef _WIN32
const std::string kWindowsOnly;
#else
// The switches are declared on every system, so main can refuse -set-registry and -install-to with
// a text of its own instead of having them end as unknown options.
const std::string kWindowsOnly = " (só no launcher do Windows)";
#endif

}  // namespace

// An empty text means the option was not given, and the default is settled later: for -config and
// -hostname, main then turns to the router's folder and the persisted name.
ParsedCommandLine parseCommandLine(std::span<const std::string> args) {
  base::FlagSet flags("launcher");
  const auto* config =
      flags.String("config", "", "URL ou arquivo da configuração (padrão: configUrl de tavuro-net/tavuro-net.json)");
  const auto* client = flags.String("client", "", "pasta do cliente do jogo (padrão: a pasta deste .exe)");
  const auto* lintwax =
      flags.String("lintwax", "", "onde gravar o lintwax.json local (padrão: <cliente>\\lintwax.json)");
  const auto* run = flags.String("run", "", "executável do jogo (padrão: <cliente>/Kelvaran.exe)");
  const auto* router =
      flags.String("router", "", "tavuro-net.exe, o roteador (padrão: tavuro-net/tavuro-net.exe ao lado deste .exe)");
  const auto* hostname =
      flags.String("hostname", "", "nome do nó (padrão: tavuro-android-<sufixo aleatório persistido>)");
  const auto* ephemeral = flags.Bool("ephemeral", false, "nó efêmero (só para testes no PC)");
  const auto* timeout = flags.Duration("timeout", std::chrono::seconds(90), "prazo para conectar na tailnet");
  const auto* offset =
      flags.Int("offset", 0, "soma às portas locais (só para testes no PC, onde o servidor já ocupa as portas)");
  const auto* installTo = flags.String(
      "install-to", "",
      "(interno) instala o launcher nesta pasta e sai; o instalador o chama com administrador" + kWindowsOnly);
  const auto* installFor = flags.String("install-for", "",
                                        "(interno) com -install-to: a conta do Windows (SID) que pediu a instalação, a "
                                        "única além dos administradores que grava na pasta" +
                                            kWindowsOnly);
  const auto* setRegistry = flags.String(
      "set-registry", "",
      "(interno) grava o registro do jogo apontando para esta pasta e sai; chamado com administrador" + kWindowsOnly);
  const auto* noInstall =
      flags.Bool("no-install", false,
                 "não oferece a instalação (usado no Android, onde o app já copia o launcher)" + kWindowsOnly);

  const auto* publicKey = flags.String(
      "public-key", "",
      "chave pública do dono, em base64 como o minisign a mostra (padrão: publicKey de tavuro-net/tavuro-net.json)");

  ParsedCommandLine parsed;
  // The pointers above hold the player's values only from here on.
  parsed.outcome = flags.Parse(args);
  // The engine adds the offset to ports; a value past int would wrap instead of being refused.
  if (parsed.outcome.ok() && !std::in_range<int>(*offset)) {
    // An offset of 3000000000 is past 2147483647, so it lands here. The text carries the problem
    // and the usage, since main prints only the text.
    parsed.outcome.status = base::ParseStatus::ParseStatusFailed;
    parsed.outcome.problem = base::Sprintf("valor inválido \"%d\" para a opção -offset", *offset);
    parsed.outcome.text = parsed.outcome.problem + "\n" + flags.Usage();
  }
  // Filled by position, so this list must keep the order of CommandLine's fields: two texts
  // swapped would still compile. After a failure the options are filled too, but mean nothing; a
  // refused offset is already cut to int here.
  parsed.options = CommandLine{*config,    *client,     *lintwax,
                               *run,       *router,     *hostname,
                               *ephemeral, *timeout,    static_cast<int>(*offset),
                               *installTo, *installFor, *setRegistry,
                               *noInstall, *publicKey};
  return parsed;
}

}  // namespace launchercmd
