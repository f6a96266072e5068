/*
 * Hashes through an engine chosen when each Sha256 is made, and draws random bytes straight from
 * CNG. Both update overloads feed the same hasher, so text and byte chunks can be mixed within one
 * hash.
 */
#include "sys/crypto.h"

#include "sys/windows_text.h"  // sets up <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstddef>

#include "base/format.h"
#include "sys/sha256_engines.h"

namespace sys {

namespace {

// CNG takes ULONG lengths, so larger requests go in slices.
constexpr std::size_t kMaxSlice = 0xFFFFFFFFu;

}  // namespace

struct Sha256::State {
  std::unique_ptr<detail::Sha256Hasher> hasher = detail::makeSha256Engine(detail::chosenSha256Engine());
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view bytes) { state_->hasher->update(bytes); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  state_->hasher->update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Nothing is restarted here, so the engine's own finish must leave the hasher ready for a new,
// empty hash.
Sha256Digest Sha256::finish() { return state_->hasher->finish(); }

base::Error randomBytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // A 5 GiB request takes two rounds: 4294967295 bytes, then 1073741825. If a later round fails,
    // the earlier bytes stay filled.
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
