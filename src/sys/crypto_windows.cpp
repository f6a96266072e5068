#include "sys/crypto.h"

#include "sys/windows_text.h"  // sets up <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "base/format.h"

namespace sys {

namespace {

// CNG takes ULONG lengths, so larger spans go in slices.
constexpr std::size_t kMaxSlice = 0xFFFFFFFFu;

// SHA-256 setup can only fail when CNG itself is broken; there is nothing a caller could do
// about that, and a wrong digest would be worse than stopping.
void check(NTSTATUS status, const char* what) {
  if (BCRYPT_SUCCESS(status)) return;
  std::fprintf(stderr, "sha256: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(status));
  std::abort();
}

// Opened once and kept for the life of the process; CNG providers are safe to share.
BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    check(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  State() { start(); }
  ~State() { BCryptDestroyHash(hash); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // A fresh hash object: CNG hashes are not reusable after BCryptFinishHash on older systems.
  void start() {
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
    check(BCryptCreateHash(sha256Provider(), &hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
  }

  void update(const void* data, std::size_t size) {
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));  // CNG does not write to the input
    while (size > 0) {
      const ULONG slice = static_cast<ULONG>(std::min<std::size_t>(size, kMaxSlice));
      check(BCryptHashData(hash, bytes, slice, 0), "BCryptHashData");
      bytes += slice;
      size -= slice;
    }
  }

  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view bytes) { state_->update(bytes.data(), bytes.size()); }

void Sha256::update(std::span<const std::uint8_t> bytes) { state_->update(bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  check(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0), "BCryptFinishHash");
  state_->start();
  return digest;
}

base::Error randomBytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ULONG slice = static_cast<ULONG>(std::min<std::size_t>(out.size(), kMaxSlice));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), slice, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      return base::Errorf("crypto/rand: BCryptGenRandom failed (0x%08x)", static_cast<unsigned long>(status));
    }
    out = out.subspan(slice);
  }
  return {};
}

}  // namespace sys
