// The Windows build's two SHA-256 engines agree on every length around the block and buffer
// boundaries, fed whole and in pieces, and sys::Sha256 (whichever engine it chose) agrees too.
#include "sys/sha256_engines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using sys::detail::makeSha256Engine;
using sys::detail::Sha256Engine;

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

sys::Sha256Digest inPieces(sys::detail::Sha256Hasher& hasher, std::string_view bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) hasher.update(bytes.substr(at, piece));
  return hasher.finish();
}

TEST(Sha256EnginesTest, LibraryAndChoiceAgreeWithTheSystemProvider) {
  // Block (64), padding (55/56) and buffer boundaries, and one piece size that never lines up.
  const std::size_t lengths[] = {
      0,    1,    3,    55,   56,    63,    64,    65,     119,    120,    127,     128,           129,
      1000, 4095, 4096, 4097, 65535, 65536, 65537, 262143, 262144, 262145, 1 << 20, (1 << 20) + 13};
  const std::size_t pieces[] = {1, 7, 64, 4099, 262144};
  auto system = makeSha256Engine(Sha256Engine::System);
  auto library = makeSha256Engine(Sha256Engine::Library);
  for (const std::size_t length : lengths) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string bytes = randomBytes(length, static_cast<unsigned>(length));
    system->update(bytes);
    const sys::Sha256Digest expected = system->finish();
    for (const std::size_t piece : pieces) {
      if (piece == 1 && length > 4097) continue;  // byte by byte only where it stays quick
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      EXPECT_EQ(inPieces(*library, bytes, piece), expected);
    }
    sys::Sha256 chosen;
    chosen.update(bytes);
    EXPECT_EQ(chosen.finish(), expected);
  }
}

}  // namespace
