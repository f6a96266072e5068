/*
 * Checks that a SHA-256 taken while a file is still being written equals the digest of the whole
 * content. Stretches are reported by offset and length in whatever order they get written, and
 * finish() then gives the hex digest, or nothing when a stretch is missing, the file is too short
 * or the work was abandoned. A table drives this on a single thread, and a second test does it
 * with four writers at once.
 */
#include "filesync/in_order_digest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/files.h"
#include "content/delta_fixture.h"
#include "filesync/game_folder.h"
#include "filesync/part_file.h"
#include "publication/client_fixture.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using Stretch = std::pair<std::int64_t, std::int64_t>;  // offset, length

TEST(InOrderDigest, GivesTheDigestOnlyWhenEveryByteWasToldAndReadBack) {
  const std::string content = testing::randomContent(700'000, 1);
  const auto size = static_cast<std::int64_t>(content.size());
  struct Case {
    std::string name;
    std::string onDisk;
    // The stretches may come in any order but must cover all 700,000 bytes. Skipping 100,000 to
    // 600,000 leaves a gap, and a 650,000-byte file lacks the last 50,000 bytes of the stretch
    // told at 600,000.
    std::vector<Stretch> told;
    bool abandoned;
    bool known;
  } cases[] = {
      {"in file order", content, {{0, 100'000}, {100'000, 500'000}, {600'000, 100'000}}, false, true},
      {"back to front", content, {{600'000, 100'000}, {100'000, 500'000}, {0, 100'000}}, false, true},
      {"one stretch never told", content, {{0, 100'000}, {600'000, 100'000}}, false, false},
      {"a file shorter than what was told",
       content.substr(0, 650'000),
       {{0, 600'000}, {600'000, 100'000}},
       false,
       false},
      {"abandoned", content, {{0, size}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    const std::string part = dir.write("a.pak.part", c.onDisk);
    InOrderDigest digest(part, size);
    for (const auto& [offset, length] : c.told) digest.written(offset, length);
    if (c.abandoned) digest.abandon();
    const std::optional<std::string> got = digest.finish();
    if (c.known) {
      EXPECT_EQ(got, testing::sha256Hex(content));
    } else {
      EXPECT_FALSE(got);
    }
  }
}

TEST(InOrderDigest, OfAnEmptyFile) {
  support::TempDir dir;
  InOrderDigest digest(dir.write("a.part", ""), 0);
  EXPECT_EQ(digest.finish(), testing::sha256Hex(""));
}

// As the partial download writes: several writers on their own handles, each telling what it
// has flushed, while the digest reads behind them.
TEST(InOrderDigest, FollowsWritersThatFillThePartFileAtOnce) {
  const std::string content = testing::randomContent(3 << 20, 2);
  constexpr int kWriters = 4;
  // 3 MiB divides into 48 whole pieces of 64 KiB, 12 for each of the 4 writers, so no short piece
  // is left at the end.
  constexpr std::int64_t kPiece = 64 * 1024;
  support::TempDir dir;
  const std::string part = dir.file("a.pak.part");
  ASSERT_FALSE(base::writeFile(part, "", kClientFilePerms));
  InOrderDigest digest(part, static_cast<std::int64_t>(content.size()));
  std::vector<std::jthread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Writer w takes every kWriters-th piece, from the end backwards for odd writers.
    writers.emplace_back([&, w] {
      auto out = PartWriter::open(part);
      ASSERT_TRUE(out);
      const auto pieces = static_cast<std::int64_t>(content.size()) / kPiece;
      for (std::int64_t i = 0; i < pieces; ++i) {
        // Writer 0 starts at piece 0 and climbs while writer 1 starts at piece 45 and descends, so
        // stretches can be told far ahead of the bytes before them.
        const std::int64_t piece = w % 2 ? pieces - 1 - i : i;
        if (piece % kWriters != w) continue;
        const std::int64_t at = piece * kPiece;
        ASSERT_FALSE(out->seek(at));
        ASSERT_FALSE(out->write(std::string_view(content).substr(static_cast<std::size_t>(at), kPiece)));
        ASSERT_FALSE(out->flush());
        digest.written(at, kPiece);
      }
      ASSERT_FALSE(out->close());
    });
  }
  // Destroying the jthreads joins them, so all stretches have been told before finish() is called.
  writers.clear();
  EXPECT_EQ(digest.finish(), testing::sha256Hex(content));
}

}  // namespace
}  // namespace launcher
