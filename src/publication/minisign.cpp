#include "publication/minisign.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/base64.h"
#include "base/format.h"
#include "base/log.h"

namespace launcher {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

// The file's lines without their ends; a last line end is optional.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

base::Result<std::vector<std::uint8_t>> decodeSized(std::string_view line, std::size_t size, std::string_view what) {
  auto bytes = base::base64Decode(line);
  if (!bytes) return base::fail(base::Errorf("%s: %v", what, bytes.error()));
  if (bytes->size() != size) return base::fail(base::Errorf("%s: %d bytes, esperados %d", what, bytes->size(), size));
  return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
  return out;
}

template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (out.append(reinterpret_cast<const char*>(std::data(parts)), std::size(parts)), ...);
  return out;
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string keyIdText(const KeyId& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    out += kDigits[*byte >> 4];
    out += kDigits[*byte & 0xF];
  }
  return out;
}

std::string publicKeyLine(const PublicKey& key) {
  const std::string bytes = concat(std::string_view("Ed"), key.id, key.key);
  return base::base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

base::Result<PublicKey> parsePublicKeyLine(std::string_view line) {
  const auto bytes = decodeSized(line, kPublicKeyBytes, "chave pública ilegível");
  if (!bytes) return base::fail(bytes.error());
  if (asText(*bytes).substr(0, 2) != "Ed") {
    return base::fail(base::errors::New("chave pública ilegível: não é uma chave Ed25519 do minisign"));
  }
  return PublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

std::string publicKeyFile(const PublicKey& key) {
  return base::Sprintf("%sminisign public key %s\n%s\n", kUntrusted, keyIdText(key.id), publicKeyLine(key));
}

base::Result<PublicKey> parsePublicKeyFile(std::string_view text) {
  const auto lines = linesOf(text);
  if (lines.size() == 1) return parsePublicKeyLine(lines[0]);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return base::fail(
        base::errors::New("chave pública ilegível: esperadas a linha \"untrusted comment:\" e a da chave"));
  }
  return parsePublicKeyLine(lines[1]);
}

base::Result<Signature> parseSignature(std::string_view text) {
  const auto lines = linesOf(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return base::fail(base::errors::New(
        "assinatura ilegível: esperadas 4 linhas (untrusted comment, assinatura, trusted comment, assinatura global)"));
  }
  const auto main = decodeSized(lines[1], kSignatureBytes, "assinatura ilegível");
  if (!main) return base::fail(main.error());
  const std::string_view algorithm = asText(*main).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return base::fail(base::Errorf("assinatura ilegível: algoritmo %q desconhecido", algorithm));
  }
  const auto global = decodeSized(lines[3], 64, "assinatura global ilegível");
  if (!global) return base::fail(global.error());
  return Signature{algorithm == "ED", take<8>(*main, 2), take<64>(*main, 10),
                   std::string(lines[2].substr(kTrusted.size())), take<64>(*global, 0)};
}

std::string signatureFile(const Signature& signature, std::string_view untrustedComment) {
  const std::string main =
      concat(std::string_view(signature.prehashed ? "ED" : "Ed"), signature.keyId, signature.signature);
  return base::Sprintf("%s%s\n%s\n%s%s\n%s\n", kUntrusted, untrustedComment,
                       base::base64Encode({reinterpret_cast<const std::uint8_t*>(main.data()), main.size()}), kTrusted,
                       signature.trustedComment, base::base64Encode(signature.globalSignature));
}

std::string signedMessage(std::string_view document, bool prehashed) {
  if (!prehashed) return std::string(document);
  const auto digest = sys::blake2b512(document);
  return std::string(asText(digest));
}

std::string globalMessage(const Signature& signature) { return concat(signature.signature, signature.trustedComment); }

namespace {

base::Error otherKeyError(const PublicKey& key, const Signature& signature) {
  return base::Errorf("assinada por outra chave (ID %s), não pela do dono do servidor (ID %s)",
                      keyIdText(signature.keyId), keyIdText(key.id));
}

// The value of the first field called `name`, when the comment has one.
std::optional<std::string_view> trustedField(std::string_view comment, std::string_view name) {
  while (true) {
    const std::size_t end = std::min(comment.find('\t'), comment.size());
    const std::string_view field = comment.substr(0, end);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return field.substr(name.size() + 1);
    }
    if (end == comment.size()) return std::nullopt;
    comment.remove_prefix(end + 1);
  }
}

// Unix seconds as minisign writes them: decimal digits alone.
std::optional<std::int64_t> unixTimeIn(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (code != std::errc() || text.empty() || end != text.data() + text.size() ||
      value > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

std::int64_t unixSeconds(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

}  // namespace

base::Error verifyGlobalSignature(const PublicKey& key, const Signature& signature) {
  if (signature.keyId != key.id) return otherKeyError(key, signature);
  if (!sys::ed25519Verify(key.key, globalMessage(signature), signature.globalSignature)) {
    return base::errors::New("o comentário confiável da assinatura foi adulterado");
  }
  return {};
}

base::Error verifyDocumentSignature(const PublicKey& key, std::string_view document, const Signature& signature) {
  if (signature.keyId != key.id) return otherKeyError(key, signature);
  if (!sys::ed25519Verify(key.key, signedMessage(document, signature.prehashed), signature.signature)) {
    return base::errors::New(
        "a assinatura não confere com o arquivo (mudado depois de assinado, ou a assinatura é de outro arquivo)");
  }
  return {};
}

base::Error verifySignature(const PublicKey& key, std::string_view document, const Signature& signature) {
  if (base::Error err = verifyDocumentSignature(key, document, signature)) return err;
  return verifyGlobalSignature(key, signature);
}

std::optional<std::int64_t> signingTime(std::string_view trustedComment) {
  const auto value = trustedField(trustedComment, "timestamp");
  return value ? unixTimeIn(*value) : std::nullopt;
}

base::Result<std::optional<std::int64_t>> expiryTime(std::string_view trustedComment) {
  const auto value = trustedField(trustedComment, "expires");
  if (!value) return std::optional<std::int64_t>();
  const auto seconds = unixTimeIn(*value);
  if (!seconds) return base::fail(base::Errorf("o prazo da assinatura (expires:) é ilegível: %q", *value));
  return seconds;
}

base::Error checkExpiry(std::string_view trustedComment, std::chrono::system_clock::time_point now) {
  const auto expires = expiryTime(trustedComment);
  if (!expires) return expires.error();
  const std::int64_t seconds = unixSeconds(now);
  const auto signedAt = signingTime(trustedComment);
  if (!*expires || seconds < **expires || (signedAt && seconds < *signedAt)) return {};
  const auto expiredAt = std::chrono::system_clock::time_point(std::chrono::seconds(**expires));
  return base::Errorf(
      "a assinatura venceu em %s (relógio deste computador: %s): avise o dono do servidor, que precisa assinar a "
      "publicação de novo",
      base::formatLogTime(expiredAt), base::formatLogTime(now));
}

}  // namespace launcher
