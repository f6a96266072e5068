// tavuro-publish: the server owner's side of what the launcher reads. Each subcommand checks or
// prepares one of the published files exactly as the launcher will see it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "check_config.h"
#include "check_manifest.h"
#include "console.h"
#include "diff_manifests.h"
#include "init_command.h"
#include "key_commands.h"
#include "make_manifest.h"
#include "output.h"
#include "serve_command.h"
#include "sync_command.h"
#include "sys/interrupt.h"

namespace {

constexpr std::string_view kUsage =
    "Uso: tavuro-publish COMANDO [opções]\n"
    "\n"
    "Ferramenta do dono do servidor: confere os arquivos publicados como o launcher os vê.\n"
    "\n"
    "Comandos:\n"
    "  init [PASTA]\n"
    "        cria PASTA/tavuro.json, um modelo comentado da configuração, e a pasta\n"
    "        vazia PASTA/cliente para os arquivos do cliente (PASTA: a atual).\n"
    "        Não sobrescreve um tavuro.json. Saída 0: criados; 1: falhou; 2: uso errado.\n"
    "  check-config FONTE [--state PASTA] [--deep] [--key DONO.pub]\n"
    "        lê a configuração publicada (URL http(s) ou arquivo) como o launcher lê,\n"
    "        com o cache config-cache.json em PASTA quando dada, e avisa de chaves que\n"
    "        o launcher ignora e, se ela é assinada, de uma assinatura sem prazo ou a\n"
    "        menos de 14 dias de vencer e de um manifesto sem client.manifestSha256.\n"
    "        Com --deep confere também o manifesto (e seu SHA-256 com client.manifestSha256),\n"
    "        um intervalo de bytes de um arquivo do cliente, o índice de blocos do maior\n"
    "        arquivo que tem um e o sha256 do launcher e do roteador publicados.\n"
    "        Saída 0: tudo ok; 1: documento obtido mas inválido; 3: documento não obtido;\n"
    "        4: o publicado não serviu e valeu a cópia em cache de --state;\n"
    "        5: com --deep, algo que a configuração aponta falhou; 2: uso errado.\n"
    "  manifest PASTA [--version V] [-o ARQUIVO [--config CONFIG]]\n"
    "        gera o manifesto do cliente: todo arquivo de PASTA com tamanho e SHA-256.\n"
    "        Com --config, grava o SHA-256 do manifesto em client.manifestSha256 de CONFIG\n"
    "        (o resto do arquivo fica como está); assinada, a configuração vale então\n"
    "        pelo manifesto, que não muda mais e pode ficar em cache para sempre.\n"
    "        Ficam de fora, avisados na saída de erros, os arquivos do próprio launcher\n"
    "        (launcher.exe, launcher.log, launcher-crash.log, lintwax.json, tavuro-net/),\n"
    "        os .part e os restos NOME.tmp-XXXXXX de gravações interrompidas.\n"
    "        Todo arquivo de 4 MiB ou mais ganha um índice de blocos em PASTA/tavuro-index/\n"
    "        (suba-o com o resto), com que o launcher baixa só os blocos que mudaram;\n"
    "        índices que o manifesto não cita mais são apagados dali.\n"
    "        Sem -o, vai para a saída padrão.\n"
    "  check-manifest FONTE [--base BASE] [--key DONO.pub]\n"
    "        lê e valida o manifesto (URL http(s) ou arquivo) como o launcher, sem cache,\n"
    "        e cada índice de blocos que ele cita, buscado em BASE (sem ela, a pasta do\n"
    "        manifesto). Saída 0: tudo ok; 1: manifesto ou índice inutilizável; 2: uso errado.\n"
    "        Com --key, ambos conferem a assinatura FONTE.minisig como o launcher que tem\n"
    "        a chave; saída 6: assinatura ausente ou recusada (o motivo na saída de erros).\n"
    "  diff ANTIGO NOVO\n"
    "        o que um jogador com o cliente do manifesto ANTIGO baixa para chegar ao NOVO\n"
    "        (URLs http(s) ou arquivos): arquivos novos (+), alterados (~) e removidos (-),\n"
    "        e os bytes a baixar, inteiros e com o reaproveitamento de blocos que os índices\n"
    "        permitem. Removidos continuam no disco dos jogadores: o launcher não apaga\n"
    "        arquivos. Saída 0: feito; 1: manifesto inutilizável; 2: uso errado.\n"
    "  sync FONTE PASTA [--base BASE] [--state PASTA] [--repair]\n"
    "        sincroniza a pasta do cliente com o manifesto exatamente como o launcher,\n"
    "        com retomada de downloads (.part). Ctrl-C interrompe e guarda o que já baixou.\n"
    "        Saída 0: cliente em dia; 1: falhou ou foi interrompido; 2: uso errado.\n"
    "  key new PREFIXO [--no-password]\n"
    "        cria o par de chaves do dono no formato do minisign: PREFIXO.key, a secreta\n"
    "        (protegida por senha, salvo com --no-password), e PREFIXO.pub, a pública.\n"
    "        Não sobrescreve. Saída 0: criadas; 1: falhou; 2: uso errado.\n"
    "  sign --key CHAVE.key [--valid PRAZO] ARQUIVO...\n"
    "        assina cada ARQUIVO (a configuração, o manifesto) em ARQUIVO.minisig, com a hora\n"
    "        da assinatura e o prazo: vencida, os launchers que têm a chave recusam a\n"
    "        publicação (pelo relógio do jogador). PRAZO: dias (90d, o padrão), uma duração\n"
    "        (36h) ou never. Uma configuração cujo client.manifestUrl é um arquivo local\n"
    "        recebe antes o SHA-256 dele em client.manifestSha256. Aceita chaves do minisign.\n"
    "        Saída 0: assinados; 1: falhou; 2: uso errado.\n"
    "  serve PASTA [--port P] [--addr ENDEREÇO]\n"
    "        serve PASTA por HTTP (com pedidos de intervalo) em 127.0.0.1:8080, para testar\n"
    "        uma publicação nesta máquina ou na rede local. Ctrl-C encerra.\n"
    "\n"
    "Use \"tavuro-publish COMANDO --help\" para as opções de um comando.\n";

// Runs a command that prints as it goes, with Ctrl-C cancelling it instead of killing the process.
template <class Command>
int runInterruptible(Command command, std::span<const std::string> args) {
  // The context starts uncancelled and has no parent that could end it; the cancel function beside
  // it is what Ctrl-C will trigger.
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before the command runs. Declared after cancel, it is also destroyed before it.
  const sys::InterruptGuard guard(cancel);
  // The command's return value is the exit status itself. It does not pass through emit, since the
  // command has already printed through the console it was given.
  return command(ctx, args, publish::processConsole());
}

}  // namespace

int main(int argc, char** argv) {
  publish::bufferStandardStreams();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return publish::emit({2, {}, std::string(kUsage)});
  const std::string& command = args.front();
  const std::span<const std::string> rest(args.begin() + 1, args.end());
  if (command == "init") return publish::emit(publish::initPublication(rest));
  if (command == "check-config") return publish::emit(publish::checkConfig(rest));
  if (command == "manifest") return publish::emit(publish::makeManifest(rest));
  if (command == "check-manifest") return publish::emit(publish::checkManifest(rest));
  if (command == "diff") return publish::emit(publish::diffManifests(rest));
  if (command == "key") return publish::emit(publish::newKeyPair(rest, publish::askPasswordOnConsole));
  if (command == "sign") return publish::emit(publish::signFiles(rest, publish::askPasswordOnConsole));
  if (command == "sync") {
    return runInterruptible([](const base::Context& ctx, std::span<const std::string> a,
                               const publish::Console& console) { return publish::syncClient(ctx, a, console); },
                            rest);
  }
  if (command == "serve") {
    return runInterruptible([](const base::Context& ctx, std::span<const std::string> a,
                               const publish::Console& console) { return publish::serveFolder(ctx, a, console); },
                            rest);
  }
  if (command == "-h" || command == "-help" || command == "--help" || command == "help") {
    return publish::emit({0, std::string(kUsage), {}});
  }
  return publish::emit({2, {}, "comando desconhecido: " + command + "\n\n" + std::string(kUsage)});
}
