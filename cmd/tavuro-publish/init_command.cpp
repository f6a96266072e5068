#include "init_command.h"

#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/flags.h"
#include "base/format.h"
#include "filesync/game_folder.h"
#include "parse_command.h"
#include "sys/files.h"

namespace publish {
namespace {

// Valid JSON that the launcher reads as it is: the "//" members are comments it passes over, and
// check-config does not warn about them. Every placeholder fails validation until replaced.
constexpr std::string_view kTemplate = R"({
  "//": [
    "Configuração publicada do Tavuro: o launcher de cada jogador a lê a cada abertura.",
    "Troque TROQUE-PELO-IP (em todo lugar), TROQUE-PELA-CHAVE e TROQUE-PELO-SHA256, e as URLs de exemplo.",
    "Membros \"//\" são comentários: o launcher os ignora. Confira com: tavuro-publish check-config tavuro.json --deep"
  ],
  "server": {
    "//": "tailscaleIp: o IPv4 do servidor do jogo dentro da tailnet (100.x.y.z, no painel do Tailscale).",
    "tailscaleIp": "TROQUE-PELO-IP"
  },
  "tailscale": {
    "//": "authKey: a chave de autenticação com que cada launcher entra na tailnet. Todo jogador pode lê-la: veja no README o que ela deve alcançar, e use nós efêmeros.",
    "authKey": "TROQUE-PELA-CHAVE"
  },
  "client": {
    "//": "manifestUrl: o manifesto de tavuro-publish manifest. Os arquivos vêm da pasta do manifesto (ou de baseUrl, se dada). Sem manifestUrl os jogadores nunca atualizam o cliente.",
    "manifestUrl": "https://tavuro.example.org/cliente/manifest.json"
  },
  "siteUrl": "http://TROQUE-PELO-IP/",
  "news": [
    {"date": "01/01", "title": "Servidor aberto", "body": "Os avisos aparecem na janela do launcher, os quatro primeiros."}
  ],
  "launcher": {
    "//": "Opcional: a versão publicada do launcher.exe, que cada launcher baixa quando a sua difere. Apague o bloco se não publicar. sha256: sha256sum launcher.exe",
    "url": "https://tavuro.example.org/builds/launcher-1.0.exe",
    "sha256": "TROQUE-PELO-SHA256"
  },
  "router": {
    "//": "Opcional: a versão publicada do roteador tavuro-net.exe; sem ela um jogador sem roteador não entra na rede.",
    "url": "https://tavuro.example.org/builds/tavuro-net-1.0.exe",
    "sha256": "TROQUE-PELO-SHA256"
  },
  "lintwax": {
    "//": "Como o jogo chega ao servidor: cada porta que o jogo usa (FromPort) vai à porta do servidor (ToPort) no IP dele na tailnet (ToAddr). UrlRewrites troca endereços web que o jogo usa por URLs do servidor na tailnet, como \"http://100.64.0.1:8080/\" (IP, porta opcional e a barra final).",
    "UrlRewrites": {},
    "PortRewrites": [
      {"FromPort": 10303, "ToPort": 10303, "ToAddr": "TROQUE-PELO-IP"},
      {"FromPort": 20203, "ToPort": 20203, "ToAddr": "TROQUE-PELO-IP"},
      {"FromPort": 30303, "ToPort": 30303, "ToAddr": "TROQUE-PELO-IP"}
    ]
  }
}
)";

}  // namespace

CommandResult initPublication(std::span<const std::string> args) {
  base::FlagSet flags("tavuro-publish init [PASTA]");
  const auto parsed = parseCommand(flags, args, 0, 1);
  if (!parsed) return parsed.error();
  // Without an argument the publication goes into the current folder.
  const std::string folder = parsed->empty() ? "." : parsed->front();
  const std::string config = base::joinPath(folder, "tavuro.json");
  const std::string client = base::joinPath(folder, "cliente");
  // Nothing is written at this path here; it only fills in the printed commands.
  const std::string manifest = base::joinPath(client, "manifest.json");

  // With an error_code, exists() returns false instead of throwing when the path cannot be
  // examined.
  std::error_code code;
  if (std::filesystem::exists(base::fsPath(config), code)) {
    return {1, {}, base::Sprintf("%s já existe; nada foi mudado\n", config)};
  }
  // The folder comes before the configuration on purpose: if it cannot be made, no tavuro.json is
  // left behind, and a second run is not refused by the check above.
  if (base::Error err = base::makeDirs(client, launcher::kGameFolderPerms)) return {1, {}, base::Sprintf("%v\n", err)};
  if (base::Error err = sys::replaceFile(config, std::string(kTemplate), base::kPublicFile)) {
    return {1, {}, base::Sprintf("%v\n", err)};
  }
  // The seven %s take their arguments strictly in order, and the paths repeat, so a reworded line
  // needs the list rechecked. With the argument "pub", the manifest command names the cliente
  // folder inside pub and its manifest.json. The order of the steps matters too: signing needs the
  // key and the finished manifest, and the final check needs the signatures.
  return {0,
          base::Sprintf("criado %s: a configuração, com comentários; troque os valores de exemplo\n"
                        "criada %s: ponha aqui os arquivos do cliente do jogo\n"
                        "depois: tavuro-publish key new dono   (uma vez: a chave que assina; guarde dono.key fora do "
                        "servidor)\n"
                        "        tavuro-publish manifest %s -o %s\n"
                        "        tavuro-publish sign --key dono.key %s %s\n"
                        "        tavuro-publish check-config %s --key dono.pub --deep\n",
                        config, client, client, manifest, config, manifest, config),
          {}};
}

}  // namespace publish
