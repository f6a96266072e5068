#include "filesync/delta_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace launcher {
namespace {

using Kind = ChunkSource::Kind;

// Chunks of the given lengths; chunks with the same letter have the same content.
ChunkIndex indexOf(const std::vector<std::pair<std::uint32_t, char>>& chunks) {
  ChunkIndex index;
  for (const auto& [length, content] : chunks) {
    IndexedChunk chunk{index.fileSize, length, {}};
    chunk.digest[0] = static_cast<std::uint8_t>(content);
    index.chunks.push_back(chunk);
    index.fileSize += length;
  }
  return index;
}

ChunkSource fetch() { return {}; }
ChunkSource inPart() { return {Kind::InPart}; }
ChunkSource seed(std::size_t which, std::int64_t offset) { return {Kind::Seed, which, offset}; }

TEST(DeltaPlan, MergesNeighboursAndTellsWhereEachChunkComesFrom) {
  struct Case {
    std::string name;
    ChunkIndex index;
    std::vector<ChunkSource> sources;
    std::int64_t maxRange;
    std::vector<DeltaPlan::Range> ranges;
    std::vector<DeltaPlan::SeedCopy> seedCopies;
    std::vector<DeltaPlan::PartCopy> partCopies;
  } cases[] = {
      {"adjacent missing chunks travel in one range",
       indexOf({{10, 'a'}, {20, 'b'}, {30, 'c'}, {40, 'd'}, {50, 'e'}}),
       {inPart(), fetch(), fetch(), inPart(), fetch()},
       1000,
       {{10, 50, 1, 3}, {100, 50, 4, 5}},
       {},
       {}},
      {"a range stops at the limit, at a chunk's edge",
       indexOf({{10, 'a'}, {20, 'b'}, {30, 'c'}, {40, 'd'}}),
       {fetch(), fetch(), fetch(), fetch()},
       35,
       {{0, 30, 0, 2}, {30, 30, 2, 3}, {60, 40, 3, 4}},
       {},
       {}},
      {"seed runs that follow each other on both sides are one copy",
       indexOf({{10, 'a'}, {20, 'b'}, {30, 'c'}, {40, 'd'}}),
       {seed(0, 100), seed(0, 110), seed(0, 500), seed(1, 530)},
       1000,
       {},
       {{0, 100, 0, 30}, {0, 500, 30, 30}, {1, 530, 60, 40}},
       {}},
      {"a repeated chunk travels once",
       indexOf({{10, 'a'}, {20, 'b'}, {10, 'a'}, {20, 'b'}, {30, 'c'}}),
       {fetch(), fetch(), fetch(), fetch(), fetch()},
       1000,
       {{0, 30, 0, 2}, {60, 30, 4, 5}},
       {},
       {{0, 30, 10}, {10, 40, 20}}},
      {"a chunk that is elsewhere in place or in a seed does not travel",
       indexOf({{10, 'a'}, {20, 'b'}, {10, 'a'}, {20, 'b'}}),
       {inPart(), seed(0, 0), fetch(), fetch()},
       1000,
       {},
       {{0, 0, 10, 20}},
       {{0, 30, 10}, {10, 40, 20}}},
      {"the same letter of another length is another chunk",
       indexOf({{10, 'a'}, {11, 'a'}}),
       {fetch(), fetch()},
       1000,
       {{0, 21, 0, 2}},
       {},
       {}},
  };
  for (const auto& c : cases) {
    const DeltaPlan plan = planDelta(c.index, c.sources, c.maxRange);
    EXPECT_EQ(plan.ranges, c.ranges) << c.name;
    EXPECT_EQ(plan.seedCopies, c.seedCopies) << c.name;
    EXPECT_EQ(plan.partCopies, c.partCopies) << c.name;
    std::int64_t fetched = 0;
    for (const auto& range : plan.ranges) fetched += range.length;
    EXPECT_EQ(plan.fetchBytes, fetched) << c.name;
    EXPECT_EQ(plan.keptBytes + plan.seedBytes + plan.fetchBytes + plan.repeatBytes, c.index.fileSize) << c.name;
    // What lands where: every byte of the new file once, no more (the in-order digest of the part
    // file waits for each of them).
    std::vector<int> landings(static_cast<std::size_t>(c.index.fileSize), 0);
    const auto land = [&](std::int64_t offset, std::int64_t length) {
      for (std::int64_t at = offset; at < offset + length; ++at) ++landings[static_cast<std::size_t>(at)];
    };
    for (const auto& kept : plan.kept) land(kept.offset, kept.length);
    for (const auto& copy : plan.seedCopies) land(copy.to, copy.length);
    for (const auto& range : plan.ranges) land(range.offset, range.length);
    for (const auto& copy : plan.partCopies) land(copy.to, copy.length);
    EXPECT_EQ(std::count(landings.begin(), landings.end(), 1), c.index.fileSize) << c.name;
  }
}

}  // namespace
}  // namespace launcher
