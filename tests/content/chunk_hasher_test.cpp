#include "content/chunk_hasher.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "content/delta_fixture.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using testing::bytesOf;

// Every chunk of a wanted length is told once, at its offset, with its own digest, and no other:
// across the blocks the file is read in, with one hashing thread or several.
TEST(HashChunks, TellsEachWantedChunkOnceWithItsDigest) {
  support::TempDir dir;
  const std::string content = testing::randomContent((5 << 20) + 12'345, 3);
  const std::string path = dir.write("seed.pak", content);
  const auto wants = [](std::uint32_t length) { return length % 3 != 0; };
  std::map<std::int64_t, ChunkDigest> expected;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t length = chunkLength(kChunkSizes, bytesOf(content.substr(at)));
    if (wants(static_cast<std::uint32_t>(length))) {
      expected.emplace(static_cast<std::int64_t>(at), chunkDigest(bytesOf(content.substr(at, length))));
    }
    at += length;
  }
  for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(threads);
    std::mutex mu;
    std::map<std::int64_t, ChunkDigest> told;  // guarded by mu
    int twice = 0;                             // guarded by mu
    ASSERT_FALSE(hashChunks(base::Context::background(), path, kChunkSizes, threads, wants,
                            [&](std::int64_t offset, std::uint32_t, const ChunkDigest& digest) {
                              std::lock_guard lock(mu);
                              if (!told.try_emplace(offset, digest).second) ++twice;
                            }));
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(told, expected);
  }
}

TEST(HashChunks, FailsOnAFileItCannotOpen) {
  support::TempDir dir;
  const base::Error err = hashChunks(
      base::Context::background(), dir.file("nada.pak"), kChunkSizes, 2, [](std::uint32_t) { return true; },
      [](std::int64_t, std::uint32_t, const ChunkDigest&) { ADD_FAILURE() << "nothing to tell"; });
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("nada.pak"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace launcher
