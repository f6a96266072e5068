#include "launcher/chunk_hasher.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <span>
#include <string>

#include "delta_fixture.h"

namespace launcher {
namespace {

// Every chunk handed over is told once, at its offset, with its own digest: across batches, with
// one hashing thread or several, and for what is left in the last, unfilled batch.
TEST(ChunkHasher, TellsEachChunkOnceWithItsDigest) {
  const std::string content = testing::randomContent(5 * ChunkHasher::kBatchBytes + 12'345, 3);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(threads);
    std::mutex mu;
    std::map<std::int64_t, std::pair<std::uint32_t, ChunkDigest>> told;  // guarded by mu
    int twice = 0;                                                       // guarded by mu
    std::map<std::int64_t, std::uint32_t> added;
    {
      ChunkHasher hasher(threads, [&](std::int64_t offset, std::uint32_t length, const ChunkDigest& digest) {
        std::lock_guard lock(mu);
        if (!told.try_emplace(offset, length, digest).second) ++twice;
      });
      // Chunks of uneven lengths, some left out as a seed's chunks of unwanted lengths are.
      std::size_t at = 0;
      for (std::uint32_t n = 0; at < bytes.size(); ++n) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::size_t>(1000 + n * 997 % 70'000, bytes.size() - at));
        if (n % 5 != 2) {
          hasher.add(static_cast<std::int64_t>(at), bytes.subspan(at, length));
          added.emplace(static_cast<std::int64_t>(at), length);
        }
        at += length;
      }
      hasher.finish();
    }
    EXPECT_EQ(twice, 0);
    ASSERT_EQ(told.size(), added.size());
    for (const auto& [offset, length] : added) {
      const auto& [toldLength, digest] = told.at(offset);
      EXPECT_EQ(toldLength, length);
      EXPECT_EQ(digest, chunkDigest(bytes.subspan(static_cast<std::size_t>(offset), length))) << offset;
    }
  }
}

}  // namespace
}  // namespace launcher
