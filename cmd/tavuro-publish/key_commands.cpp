#include "key_commands.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/files.h"
#include "base/flags.h"
#include "base/format.h"
#include "parse_command.h"
#include "publication/minisign.h"
#include "secret_key.h"
#include "sys/files.h"
#include "sys/terminal.h"

namespace publish {
namespace {

bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(base::fsPath(path), ignored);
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

base::Result<std::string> askNewPassword(const AskPassword& askPassword) {
  auto first = askPassword("Senha para proteger a chave secreta: ");
  if (!first) return first;
  if (first->empty()) return base::fail(base::errors::New("senha vazia: para uma chave sem senha, use --no-password"));
  const auto again = askPassword("A mesma senha de novo: ");
  if (!again) return again;
  if (*again != *first) return base::fail(base::errors::New("as duas senhas não são iguais"));
  return first;
}

base::Result<SecretKey> loadSecretKey(const std::string& path, const AskPassword& askPassword) {
  const auto text = base::readFile(path);
  if (!text) return base::fail(text.error());
  const auto file = parseSecretKeyFile(*text);
  if (!file) return base::fail(base::Errorf("%s: %v", path, file.error()));
  std::string password;
  if (file->protectedByPassword) {
    auto typed = askPassword(base::Sprintf("Senha da chave %s: ", path));
    if (!typed) return base::fail(typed.error());
    password = std::move(*typed);
  }
  auto key = openSecretKey(*file, password);
  if (!key) return base::fail(base::Errorf("%s: %v", path, key.error()));
  return key;
}

}  // namespace

CommandResult newKeyPair(std::span<const std::string> args, const AskPassword& askPassword) {
  base::FlagSet flags("tavuro-publish key new PREFIXO");
  const bool* noPassword =
      flags.Bool("no-password", false, "grava a chave secreta sem senha (para publicar por um script)");
  if (args.empty() || args.front() != "new") {
    return {2, {}, "uso: tavuro-publish key new PREFIXO [--no-password]\n"};
  }
  const auto parsed = parseCommand(flags, args.subspan(1), 1);
  if (!parsed) return parsed.error();
  const std::string secretPath = parsed->front() + ".key";
  const std::string publicPath = parsed->front() + ".pub";
  for (const std::string& path : {secretPath, publicPath}) {
    if (exists(path)) return {1, {}, base::Sprintf("%s já existe; nada foi mudado\n", path)};
  }

  std::optional<std::string> password;
  if (!*noPassword) {
    auto typed = askNewPassword(askPassword);
    if (!typed) return {1, {}, base::Sprintf("%v\n", typed.error())};
    password = std::move(*typed);
  }
  const auto key = newSecretKey();
  if (!key) return {1, {}, base::Sprintf("%v\n", key.error())};
  const auto secretText = secretKeyFileText(*key, password);
  if (!secretText) return {1, {}, base::Sprintf("%v\n", secretText.error())};
  if (base::Error err = base::writeFile(secretPath, *secretText, base::kOwnerOnlyFile)) {
    return {1, {}, base::Sprintf("%v\n", err)};
  }
  const launcher::PublicKey publicKey = key->publicPart();
  if (base::Error err = base::writeFile(publicPath, launcher::publicKeyFile(publicKey), base::kPublicFile)) {
    return {1, {}, base::Sprintf("%v\n", err)};
  }
  return {0,
          base::Sprintf("chave secreta gravada em %s (%s): guarde-a fora do servidor web\n"
                        "chave pública gravada em %s (ID %s)\n"
                        "no tavuro-net/tavuro-net.json dos jogadores: \"publicKey\": \"%s\"\n"
                        "depois: tavuro-publish sign --key %s tavuro.json cliente/manifest.json\n",
                        secretPath, password ? "protegida por senha" : "sem senha", publicPath,
                        launcher::keyIdText(publicKey.id), launcher::publicKeyLine(publicKey), secretPath),
          {}};
}

CommandResult signFiles(std::span<const std::string> args, const AskPassword& askPassword) {
  base::FlagSet flags("tavuro-publish sign --key CHAVE.key ARQUIVO...");
  const std::string* keyPath = flags.String("key", "", "a chave secreta (de tavuro-publish key new ou minisign -G)");
  const auto parsed = parseCommand(flags, args, 0, SIZE_MAX);
  if (!parsed) return parsed.error();
  if (keyPath->empty() || parsed->empty()) return {2, {}, "faltam --key CHAVE.key e os arquivos\n" + flags.Usage()};
  const auto key = loadSecretKey(*keyPath, askPassword);
  if (!key) return {1, {}, base::Sprintf("%v\n", key.error())};

  CommandResult result;
  for (const std::string& path : *parsed) {
    const auto document = base::readFile(path);
    if (!document) return {1, result.out, base::Sprintf("%v\n", document.error())};
    const std::int64_t now = unixNow();
    const std::string name = base::pathText(base::fsPath(path).filename());
    const launcher::Signature signature = signDocument(*key, *document, defaultTrustedComment(now, name));
    const std::string signaturePath = path + std::string(launcher::kSignatureSuffix);
    const std::string text = launcher::signatureFile(
        signature, base::Sprintf("assinatura do tavuro-publish, chave %s", launcher::keyIdText(key->id)));
    if (base::Error err = sys::replaceFile(signaturePath, text, base::kPublicFile)) {
      return {1, result.out, base::Sprintf("%v\n", err)};
    }
    result.out += base::Sprintf("assinado: %s (timestamp:%d)\n", signaturePath, now);
  }
  return result;
}

base::Result<launcher::PublicKey> loadPublicKey(const std::string& path) {
  const auto text = base::readFile(path);
  if (!text) return base::fail(text.error());
  auto key = launcher::parsePublicKeyFile(*text);
  if (!key) return base::fail(base::Errorf("%s: %v", path, key.error()));
  return key;
}

base::Result<std::string> askPasswordOnConsole(std::string_view prompt) {
  if (!sys::stdinIsTerminal()) {
    std::string line;
    if (!std::getline(std::cin, line)) return base::fail(base::errors::New("sem senha na entrada padrão"));
    if (line.ends_with('\r')) line.pop_back();
    return line;
  }
  auto console = sys::StdConsole::open(true);
  if (!console) return base::fail(console.error());
  (*console)->write(prompt);
  std::string password;
  for (;;) {
    const auto keys = (*console)->read(std::chrono::hours(1));
    if (!keys) return base::fail(base::errors::New("sem senha: a entrada terminou"));
    for (const char key : *keys) {
      if (key == '\r' || key == '\n') {
        (*console)->write("\n");
        return password;
      }
      if (key == 3) return base::fail(base::errors::New("interrompido"));  // Ctrl-C
      if (key == 8 || key == 127) {
        // One character, however many bytes of UTF-8 it took.
        while (!password.empty() && (static_cast<unsigned char>(password.back()) & 0xC0) == 0x80) password.pop_back();
        if (!password.empty()) password.pop_back();
      } else {
        password += key;
      }
    }
  }
}

}  // namespace publish
