// SHA-256 and the system's secure random numbers, from OpenSSL's libcrypto on Linux and CNG on
// Windows, so the product needs no crypto code of its own. On Windows, SHA-256 comes from
// libgcrypt instead where that is clearly faster than CNG (under Wine; see sha256_engines.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/errors.h"

namespace sys {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A streaming SHA-256: feed any number of chunks, then finish. Files of several GB pass through
// it chunk by chunk. A moved-from object may only be assigned to or destroyed.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far; the object then starts a new, empty hash.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fills `out` from the system's cryptographic random generator.
base::Error randomBytes(std::span<std::uint8_t> out);

}  // namespace sys
