/*
 * Checks the incremental SHA-256 hasher against known digests, fed whole, in pieces and across
 * moves, and checks that the random source really fills its buffer. Digests are compared as
 * lowercase hex text, so a failure prints both in readable form.
 */
#include "sys/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The high half of each byte comes first, so 0xba becomes "ba".
std::string hex(const sys::Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

struct Vector {
  const char* name;
  std::string input;
  const char* digest;
};

TEST(Sha256Test, KnownVectorsInOddChunks) {
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"million a", std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& vector : vectors) {
    SCOPED_TRACE(vector.name);
    sys::Sha256 whole;
    whole.update(vector.input);
    EXPECT_EQ(hex(whole.finish()), vector.digest);

    // Chunks of growing odd sizes cross every block boundary in some place.
    sys::Sha256 chunked;
    std::string_view rest = vector.input;
    // The last piece is cut to what remains: "abc" goes in as "a" and then "bc". The empty input
    // never enters the loop, so finish is also tried without an update.
    for (std::size_t size = 1; !rest.empty(); size += 2) {
      const std::size_t take = std::min(size, rest.size());
      chunked.update(rest.substr(0, take));
      rest.remove_prefix(take);
    }
    EXPECT_EQ(hex(chunked.finish()), vector.digest);
  }
}

TEST(Sha256Test, BytesAndTextAgree) {
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  sys::Sha256 hash;
  hash.update(std::span<const std::uint8_t>(bytes));
  EXPECT_EQ(hex(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, FinishStartsOverAndMovesKeepState) {
  sys::Sha256 first;
  first.update("ab");
  // The half-fed state must survive both moves, or "c" alone would be hashed.
  sys::Sha256 moved(std::move(first));
  moved.update("c");
  sys::Sha256 assigned;
  assigned = std::move(moved);
  EXPECT_EQ(hex(assigned.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The first finish reset the hasher, so this is the digest of empty input.
  EXPECT_EQ(hex(assigned.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(RandomBytesTest, FillsAndDiffersBetweenCalls) {
  std::array<std::uint8_t, 32> first{};
  std::array<std::uint8_t, 32> second{};
  ASSERT_FALSE(sys::randomBytes(first));
  ASSERT_FALSE(sys::randomBytes(second));
  EXPECT_NE(first, second);
  // All zeros would mean success was reported with nothing written.
  EXPECT_NE(first, decltype(first){});
  EXPECT_FALSE(sys::randomBytes({}));
}

}  // namespace
