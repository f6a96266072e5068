// The two SHA-256 engines of the Windows build and the choice between them. Under Wine the
// system's provider (CNG) is plain C, several times slower than the processor allows; libgcrypt,
// linked into the executable, uses the SHA and AVX2 instructions wherever it runs. Which one is
// faster here is measured once, on first use.
#pragma once

#include <memory>
#include <string_view>

#include "sys/crypto.h"

namespace sys::detail {

enum class Sha256Engine { System, Library };

class Sha256Hasher {
 public:
  virtual ~Sha256Hasher() = default;
  virtual void update(std::string_view bytes) = 0;
  // The digest of everything fed so far; the hasher then starts a new, empty hash.
  virtual Sha256Digest finish() = 0;
};

std::unique_ptr<Sha256Hasher> makeSha256Engine(Sha256Engine engine);

// The engine that sys::Sha256 uses in this process: the library where it hashes a sample clearly
// faster than the system's provider, else the system's.
Sha256Engine chosenSha256Engine();

}  // namespace sys::detail
