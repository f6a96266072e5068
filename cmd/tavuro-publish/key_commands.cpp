#include "key_commands.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/duration.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "content/file_hash.h"
#include "manifest_binding.h"
#include "parse_command.h"
#include "publication/config.h"
#include "publication/document_fetch.h"
#include "publication/minisign.h"
#include "secret_key.h"
#include "sys/files.h"
#include "sys/terminal.h"

namespace publish {
namespace {

// A path that cannot be examined counts as absent, since this overload of exists() returns false
// on an error.
bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(base::fsPath(path), ignored);
}

// Whole seconds since 1970, with the fraction dropped: 1700000000.9 gives 1700000000.
std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

base::Result<std::string> askNewPassword(const AskPassword& askPassword) {
  auto first = askPassword("Senha para proteger a chave secreta: ");
  if (!first) return first;
  // An empty answer is refused before the second prompt, so an unprotected key has to be requested
  // by flag and cannot come from just pressing Enter.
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
  // An unprotected key file causes no prompt and is opened with the empty string, which lets a
  // script sign unattended.
  if (file->protectedByPassword) {
    auto typed = askPassword(base::Sprintf("Senha da chave %s: ", path));
    if (!typed) return base::fail(typed.error());
    password = std::move(*typed);
  }
  auto key = openSecretKey(*file, password);
  if (!key) return base::fail(base::Errorf("%s: %v", path, key.error()));
  return key;
}

// How long a signature stays valid: "never", days ("90d") or a duration ("36h", "1h30m").
base::Result<std::optional<std::chrono::seconds>> parseValidity(std::string_view text) {
  if (text == "never") return std::optional<std::chrono::seconds>();
  const auto refused = [text] {
    return base::fail(base::Errorf("--valid %q: use dias (90d), uma duração (36h) ou never", text));
  };
  std::chrono::seconds length{};
  if (text.ends_with('d')) {
    // Up to a few centuries, so that the time it ends at is a number a launcher can hold.
    constexpr std::int64_t kMaxDays = 100'000;
    const std::string_view digits = text.substr(0, text.size() - 1);
    std::int64_t days = 0;
    const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
    if (code != std::errc() || digits.empty() || end != digits.data() + digits.size() || days > kMaxDays) {
      return refused();
    }
    length = std::chrono::days(days);
  } else {
    const auto duration = base::parseDuration(text);
    if (!duration) return refused();
    length = std::chrono::duration_cast<std::chrono::seconds>(*duration);
  }
  if (length <= std::chrono::seconds::zero()) return refused();
  return length;
}

// A document ready to be signed, with what the owner is told about it.
struct ToSign {
  std::string document;
  std::string out;
  std::string err;
};

// A configuration whose manifest is a local file first gets that file's SHA-256 in
// client.manifestSha256, so that its signature stands for the manifest too. Anything else is
// signed as it is.
base::Result<ToSign> bindLocalManifest(const std::string& path, std::string document) {
  const auto config = base::json::decode<launcher::Config>(document);
  if (!config || config->Client.ManifestURL.empty()) return ToSign{std::move(document), {}, {}};
  const std::string& manifest = config->Client.ManifestURL;
  if (launcher::isHTTPSource(manifest)) {
    if (config->Client.ManifestSHA256) return ToSign{std::move(document), {}, {}};
    return ToSign{std::move(document),
                  {},
                  base::Sprintf("aviso: %s não prende o manifesto (client.manifestSha256), que é uma URL; preencha-o "
                                "com tavuro-publish manifest PASTA -o MANIFESTO --config %s\n",
                                path, path)};
  }
  const auto digest = launcher::sha256OfFile(base::Context::background(), manifest);
  if (!digest) return base::fail(base::Errorf("%s: client.manifestUrl: %v", path, digest.error()));
  const auto note = bindManifest(path, launcher::Sha256Hex(*digest));
  if (!note) return base::fail(note.error());
  auto bound = base::readFile(path);
  if (!bound) return base::fail(bound.error());
  return ToSign{std::move(*bound), *note + "\n", {}};
}

}  // namespace

CommandResult newKeyPair(std::span<const std::string> args, const AskPassword& askPassword) {
  base::FlagSet flags("tavuro-publish key new PREFIXO");
  const bool* noPassword =
      flags.Bool("no-password", false, "grava a chave secreta sem senha (para publicar por um script)");
  // The emptiness test must stay first, because front() on an empty span is undefined. The word
  // "new" is then cut off, so that parseCommand sees just the prefix and the flags.
  if (args.empty() || args.front() != "new") {
    return {2, {}, "uso: tavuro-publish key new PREFIXO [--no-password]\n"};
  }
  const auto parsed = parseCommand(flags, args.subspan(1), 1);
  if (!parsed) return parsed.error();
  const std::string secretPath = parsed->front() + ".key";
  const std::string publicPath = parsed->front() + ".pub";
  // Both names are checked before the password is asked: one existing file is enough to refuse,
  // and then neither is written.
  for (const std::string& path : {secretPath, publicPath}) {
    if (exists(path)) return {1, {}, base::Sprintf("%s já existe; nada foi mudado\n", path)};
  }

  // Stays without a value under --no-password; the file text and the final message both depend on
  // that difference.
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
  // The secret half is written first, so a failure here leaves no public key on disk without its
  // secret.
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
  base::FlagSet flags("tavuro-publish sign --key CHAVE.key [--valid PRAZO] ARQUIVO...");
  const std::string* keyPath = flags.String("key", "", "a chave secreta (de tavuro-publish key new ou minisign -G)");
  const std::string* validFor = flags.String(
      "valid", std::string(kDefaultValidity),
      "por quanto tempo a assinatura vale: dias (90d), uma duração (36h) ou never (sem prazo); vencida, os "
      "launchers com a chave recusam a publicação");
  const auto parsed = parseCommand(flags, args, 0, SIZE_MAX);
  if (!parsed) return parsed.error();
  if (keyPath->empty() || parsed->empty()) return {2, {}, "faltam --key CHAVE.key e os arquivos\n" + flags.Usage()};
  const auto validity = parseValidity(*validFor);
  if (!validity) return {2, {}, base::Sprintf("%v\n", validity.error())};
  const auto key = loadSecretKey(*keyPath, askPassword);
  if (!key) return {1, {}, base::Sprintf("%v\n", key.error())};

  CommandResult result;
  for (const std::string& path : *parsed) {
    auto document = base::readFile(path);
    if (!document) return {1, result.out, result.err + base::Sprintf("%v\n", document.error())};
    const auto prepared = bindLocalManifest(path, std::move(*document));
    if (!prepared) return {1, result.out, result.err + base::Sprintf("%v\n", prepared.error())};
    result.out += prepared->out;
    result.err += prepared->err;
    const std::int64_t now = unixNow();
    const std::optional<std::int64_t> expires =
        *validity ? std::optional<std::int64_t>(now + (*validity)->count()) : std::nullopt;
    const std::string name = base::pathText(base::fsPath(path).filename());
    const launcher::Signature signature =
        signDocument(*key, prepared->document, defaultTrustedComment(now, name, expires));
    const std::string signaturePath = path + std::string(launcher::kSignatureSuffix);
    const std::string text = launcher::signatureFile(
        signature, base::Sprintf("assinatura do tavuro-publish, chave %s", launcher::keyIdText(key->id)));
    if (base::Error err = sys::replaceFile(signaturePath, text, base::kPublicFile)) {
      return {1, result.out, result.err + base::Sprintf("%v\n", err)};
    }
    result.out += base::Sprintf(
        "assinado: %s (timestamp:%d, %s)\n", signaturePath, now,
        expires
            ? "vale até " + base::formatLogTime(std::chrono::system_clock::time_point(std::chrono::seconds(*expires)))
            : std::string("sem prazo"));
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
  // Each call takes one line and shows no prompt, so a piped "key new" needs the password on two
  // lines.
  if (!sys::stdinIsTerminal()) {
    std::string line;
    if (!std::getline(std::cin, line)) return base::fail(base::errors::New("sem senha na entrada padrão"));
    // getline removes the line feed but not a carriage return: "abc" piped with CRLF would
    // otherwise become a four-byte password.
    if (line.ends_with('\r')) line.pop_back();
    return line;
  }
  auto console = sys::StdConsole::open(true);
  if (!console) return base::fail(console.error());
  (*console)->write(prompt);
  // Kept outside the loop because one password, or even one UTF-8 character, may arrive over
  // several reads.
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
        // The loop above removed the continuation bytes; this takes the lead byte, or a plain
        // ASCII character. For "é", stored as C3 A9, A9 goes there and C3 here.
        if (!password.empty()) password.pop_back();
      } else {
        password += key;
      }
    }
  }
}

}  // namespace publish
