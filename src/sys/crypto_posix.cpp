#include "sys/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/format.h"

namespace sys {

namespace {

// SHA-256 setup can only fail when libcrypto itself is broken; there is nothing a caller could
// do about that, and a wrong digest would be worse than stopping.
void check(int ok, const char* what) {
  if (ok == 1) return;
  std::fprintf(stderr, "sha256: %s failed\n", what);
  std::fflush(stderr);  // a program may have given it a buffer
  std::abort();
}

}  // namespace

struct Sha256::State {
  State() : ctx(EVP_MD_CTX_new()) {
    if (!ctx) check(0, "EVP_MD_CTX_new");
    start();
  }
  ~State() { EVP_MD_CTX_free(ctx); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void start() { check(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr), "EVP_DigestInit_ex"); }

  EVP_MD_CTX* ctx;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) check(EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()), "EVP_DigestUpdate");
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) check(EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()), "EVP_DigestUpdate");
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  check(EVP_DigestFinal_ex(state_->ctx, digest.data(), &length), "EVP_DigestFinal_ex");
  state_->start();
  return digest;
}

base::Error randomBytes(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int length, so large requests go in slices.
  while (!out.empty()) {
    const std::size_t slice = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(slice)) != 1) {
      return base::errors::New("crypto/rand: the system random generator failed");
    }
    out = out.subspan(slice);
  }
  return {};
}

}  // namespace sys
