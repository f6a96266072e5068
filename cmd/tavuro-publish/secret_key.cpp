/*
 * Converts between minisign's secret key text and a usable key, and signs with that key. Reading
 * takes two steps: the text is decoded into a SecretKeyFile, whose sealed part is then opened and
 * verified before a SecretKey is given out. Writing fills the sealed part in the clear and then
 * masks it if there is a password. Both directions rely on one layout of the 104 sealed bytes: key
 * id at 0, seed at 8, public key at 40, checksum at 72.
 */
#include "secret_key.h"

#include <algorithm>
#include <vector>

#include "base/base64.h"
#include "base/format.h"
#include "sys/crypto.h"

namespace publish {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::size_t kFileBytes = 2 + 2 + 2 + 32 + 8 + 8 + 104;
// The sealed part is the tail of the 158 bytes and starts at 54, after three two-byte tags, the
// salt at 6 and the two limits at 38 and 46.
constexpr std::size_t kSealedAt = kFileBytes - 104;
// minisign's choice, libsodium's "sensitive" limits: scrypt with N = 2^20, r = 8, p = 1 (1 GiB).
constexpr std::uint64_t kOpsLimit = 33554432;
constexpr std::uint64_t kMemLimit = 1073741824;

std::uint64_t readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint64_t value = 0;
  // Widened to 64 bits before the shift, which reaches 56. The bytes 00 00 00 02 followed by four
  // zeros give 33554432. The caller ensures that eight bytes exist from `at` on.
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

void appendLittleEndian(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

struct ScryptCost {
  std::uint64_t n = 0;
  std::uint32_t r = 0;
  std::uint32_t p = 0;
};

// How libsodium's crypto_pwhash_scryptsalsa208sha256 turns its two limits into scrypt's cost.
ScryptCost costOf(std::uint64_t opsLimit, std::uint64_t memLimit) {
  opsLimit = std::max<std::uint64_t>(opsLimit, 32768);
  ScryptCost cost{.r = 8};
  // Exponent of the largest power of two not above maxN, but at least 1: 1048576 gives 20, 1000
  // gives 9.
  const auto log2Below = [](std::uint64_t maxN) {
    int log2 = 1;
    while (log2 < 63 && (std::uint64_t{1} << log2) <= maxN / 2) ++log2;
    return log2;
  };
  if (opsLimit < memLimit / 32) {
    cost.p = 1;
    cost.n = std::uint64_t{1} << log2Below(opsLimit / (cost.r * 4));
  } else {
    // With minisign's own limits opsLimit equals memLimit / 32, so this branch runs: N = 2^30 /
    // 1024 = 2^20, maxRp = 2^25 / 4 / 2^20 = 8 and p = 1.
    cost.n = std::uint64_t{1} << log2Below(memLimit / (cost.r * 128));
    const std::uint64_t maxRp = std::min<std::uint64_t>(opsLimit / 4 / cost.n, 0x3FFFFFFF);
    cost.p = static_cast<std::uint32_t>(maxRp) / cost.r;
  }
  return cost;
}

// Masks or unmasks `sealed` in place, since XOR with the same stream undoes itself. Salt and
// limits must be set in `file` first; on an error `sealed` is left as it was.
base::Error applyPassword(std::array<std::uint8_t, 104>& sealed, std::string_view password, const SecretKeyFile& file) {
  // A file may ask for any cost; more than minisign's own is not worth the machine's memory.
  if (file.opsLimit > kOpsLimit * 4 || file.memLimit > kMemLimit) {
    return base::Errorf("chave secreta com custo de senha fora do limite (opslimit %d, memlimit %d)", file.opsLimit,
                        file.memLimit);
  }
  const ScryptCost cost = costOf(file.opsLimit, file.memLimit);
  if (cost.p == 0) return base::errors::New("chave secreta com custo de senha inválido");
  std::array<std::uint8_t, 104> stream{};
  if (base::Error err = sys::scrypt(password, file.salt, cost.n, cost.r, cost.p, stream)) return err;
  for (std::size_t i = 0; i < sealed.size(); ++i) sealed[i] ^= stream[i];
  return {};
}

// Hashes the fields in the clear, so it must be taken before masking and after unmasking.
sys::Blake2b256Digest checksumOf(const launcher::KeyId& id, const sys::Ed25519Seed& seed,
                                 const sys::Ed25519PublicKey& publicKey) {
  std::string message = "Ed";
  message.append(id.begin(), id.end());
  message.append(seed.begin(), seed.end());
  message.append(publicKey.begin(), publicKey.end());
  return sys::blake2b256(message);
}

}  // namespace

base::Result<SecretKeyFile> parseSecretKeyFile(std::string_view text) {
  const std::size_t lineEnd = std::min(text.find('\n'), text.size());
  if (!text.starts_with(kUntrusted) || lineEnd == text.size()) {
    return base::fail(
        base::errors::New("chave secreta ilegível: esperadas a linha \"untrusted comment:\" e a da chave"));
  }
  std::string_view line = text.substr(lineEnd + 1);
  line = line.substr(0, std::min(line.find('\n'), line.size()));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto bytes = base::base64Decode(line);
  if (!bytes) return base::fail(base::Errorf("chave secreta ilegível: %v", bytes.error()));
  // The fixed offsets read below rely on this exact length.
  if (bytes->size() != kFileBytes) {
    return base::fail(base::Errorf("chave secreta ilegível: %d bytes, esperados %d", bytes->size(), kFileBytes));
  }
  const std::string_view header(reinterpret_cast<const char*>(bytes->data()), 6);
  SecretKeyFile file;
  // The lengths are explicit because the unprotected header holds two NUL bytes, which would cut a
  // plain literal short.
  if (header == std::string_view("EdScB2", 6)) {
    file.protectedByPassword = true;
  } else if (header != std::string_view("Ed\0\0B2", 6)) {
    return base::fail(base::errors::New("chave secreta ilegível: não é uma chave Ed25519 do minisign"));
  }
  std::copy_n(bytes->begin() + 6, file.salt.size(), file.salt.begin());
  file.opsLimit = readLittleEndian(*bytes, 38);
  file.memLimit = readLittleEndian(*bytes, 46);
  std::copy_n(bytes->begin() + kSealedAt, file.sealed.size(), file.sealed.begin());
  return file;
}

base::Result<SecretKey> openSecretKey(const SecretKeyFile& file, std::string_view password) {
  std::array<std::uint8_t, 104> open = file.sealed;
  if (file.protectedByPassword) {
    if (base::Error err = applyPassword(open, password, file)) return base::fail(err);
  }
  SecretKey key;
  std::copy_n(open.begin(), 8, key.id.begin());
  std::copy_n(open.begin() + 8, 32, key.seed.begin());
  std::copy_n(open.begin() + 40, 32, key.publicKey.begin());
  // minisign -W leaves the checksum of a key without password zeroed: such a key must hold the
  // public key of its secret half instead.
  if (!file.protectedByPassword) {
    if (sys::ed25519PublicKey(key.seed) != key.publicKey) {
      return base::fail(base::errors::New("chave secreta corrompida: a metade pública não é a da secreta"));
    }
  } else if (!std::ranges::equal(checksumOf(key.id, key.seed, key.publicKey), std::span(open).subspan(72))) {
    // A wrong password still unmasks to 104 bytes, only meaningless ones; the checksum at 72 is
    // what tells.
    return base::fail(base::errors::New("senha errada para esta chave secreta"));
  }
  return key;
}

base::Result<SecretKey> newSecretKey() {
  SecretKey key;
  if (base::Error err = sys::randomBytes(key.id)) return base::fail(err);
  if (base::Error err = sys::randomBytes(key.seed)) return base::fail(err);
  // Derived from the seed, so the pair passes the comparison openSecretKey makes for a key without
  // password.
  key.publicKey = sys::ed25519PublicKey(key.seed);
  return key;
}

base::Result<std::string> secretKeyFileText(const SecretKey& key, std::optional<std::string_view> password) {
  SecretKeyFile file;
  // An empty password still counts as one; only nullopt leaves the key in the clear.
  file.protectedByPassword = password.has_value();
  std::copy_n(key.id.begin(), 8, file.sealed.begin());
  std::copy_n(key.seed.begin(), 32, file.sealed.begin() + 8);
  std::copy_n(key.publicKey.begin(), 32, file.sealed.begin() + 40);
  const auto checksum = checksumOf(key.id, key.seed, key.publicKey);
  std::copy(checksum.begin(), checksum.end(), file.sealed.begin() + 72);
  // Without a password, salt and limits stay zero, and the checksum is written although
  // openSecretKey does not compare it then.
  if (password) {
    if (base::Error err = sys::randomBytes(file.salt)) return base::fail(err);
    file.opsLimit = kOpsLimit;
    file.memLimit = kMemLimit;
    if (base::Error err = applyPassword(file.sealed, *password, file)) return base::fail(err);
  }

  std::string bytes(password ? std::string_view("EdScB2", 6) : std::string_view("Ed\0\0B2", 6));
  bytes.append(file.salt.begin(), file.salt.end());
  appendLittleEndian(bytes, file.opsLimit);
  appendLittleEndian(bytes, file.memLimit);
  bytes.append(file.sealed.begin(), file.sealed.end());
  return base::Sprintf("%schave secreta do tavuro-publish%s\n%s\n", kUntrusted,
                       password ? " (protegida por senha)" : " (sem senha)",
                       base::base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

launcher::Signature signDocument(const SecretKey& key, std::string_view document, std::string trustedComment) {
  launcher::Signature signature;
  signature.prehashed = true;
  signature.keyId = key.id;
  signature.signature = sys::ed25519Sign(key.seed, launcher::signedMessage(document, true));
  signature.trustedComment = std::move(trustedComment);
  // Comes last: in minisign this second signature covers the first one and the trusted comment, so
  // both must be in place.
  signature.globalSignature = sys::ed25519Sign(key.seed, launcher::globalMessage(signature));
  return signature;
}

std::string defaultTrustedComment(std::int64_t unixSeconds, std::string_view fileName,
                                  std::optional<std::int64_t> expires) {
  // For time 100, expiry 200 and file a.json the fields are timestamp:100, expires:200,
  // file:a.json and hashed, separated by tabs.
  const std::string expiry = expires ? base::Sprintf("\texpires:%d", *expires) : std::string();
  return base::Sprintf("timestamp:%d%s\tfile:%s\thashed", unixSeconds, expiry, fileName);
}

}  // namespace publish
