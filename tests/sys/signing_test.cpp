// Known answers, the same on both builds: the native one takes them from OpenSSL, the Windows one
// from libgcrypt.
#include "sys/signing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/hex.h"

namespace {

// The text must decode to at least N bytes: copy_n takes N of them without looking at how many
// there are. Bytes past N are dropped.
template <std::size_t N>
std::array<std::uint8_t, N> fromHex(std::string_view text) {
  const auto bytes = base::hexDecode(text).value();
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

// A message given in hex, as a string of raw bytes: "72" becomes the one character 'r'. Built from
// a range, so a zero byte would not end it early.
std::string bytes(std::string_view hex) {
  const auto decoded = base::hexDecode(hex).value();
  return {decoded.begin(), decoded.end()};
}

// The seed gives the public key and the signature, each compared with the known answer, and then
// each input of the verification is changed alone.
TEST(Ed25519, Rfc8032VectorsAndWhatVerificationRefuses) {
  struct Vector {
    const char* seed;
    const char* publicKey;
    std::string message;
    const char* signature;
  } vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4"
       "655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", bytes("72"),
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
       "eeb00d291612bb0c00"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.seed);
    const auto seed = fromHex<32>(v.seed);
    const auto publicKey = sys::ed25519PublicKey(seed);
    EXPECT_EQ(base::hexEncode(publicKey), v.publicKey);
    // Ed25519 takes no random input when signing, so the same seed and message give the same 64
    // bytes and can be compared as text.
    const auto signature = sys::ed25519Sign(seed, v.message);
    EXPECT_EQ(base::hexEncode(signature), v.signature);
    EXPECT_TRUE(sys::ed25519Verify(publicKey, v.message, signature));

    EXPECT_FALSE(sys::ed25519Verify(publicKey, v.message + "x", signature));
    auto flipped = signature;
    // Byte 40 is in the second half of the signature, the number S (bytes 32 to 63), so the point
    // R before it stays as it was.
    flipped[40] ^= 1;
    EXPECT_FALSE(sys::ed25519Verify(publicKey, v.message, flipped));
    auto otherKey = publicKey;
    otherKey[0] ^= 1;
    EXPECT_FALSE(sys::ed25519Verify(otherKey, v.message, signature));
  }
  // Not a point of the curve at all: refused, not a crash.
  sys::Ed25519PublicKey junk;
  junk.fill(0xFF);
  EXPECT_FALSE(sys::ed25519Verify(junk, "", sys::Ed25519Signature{}));
}

// The shorter digest is not the longer one cut: BLAKE2b mixes the output length into its starting
// state, so the two share no prefix.
TEST(Blake2b, BothLengths) {
  EXPECT_EQ(base::hexEncode(sys::blake2b512("abc")),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8db"
            "f1925ab92386edd4009923");
  EXPECT_EQ(base::hexEncode(sys::blake2b256("abc")),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

TEST(Scrypt, Rfc7914Vector) {
  const std::string salt = "NaCl";
  std::array<std::uint8_t, 64> out{};
  // An error converts to true, so ASSERT_FALSE means success. The size of `out` sets how many
  // bytes are derived. The cost 1024 with block size 8 needs 128 × 1024 × 8 bytes, 1 MiB.
  ASSERT_FALSE(
      sys::scrypt("password", {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()}, 1024, 8, 16, out));
  EXPECT_EQ(
      base::hexEncode(out),
      "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83"
      "ee6d8360cbdfa2cc0640");
}

}  // namespace
