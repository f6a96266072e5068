/*
 * Cuts generated contents into chunks, in memory and from files, and checks the cut lengths, the
 * chunk keys and the encoded index that lists the chunks. cutsOf is the reference: it walks a
 * content by calling chunkLength on what is left, and the file-cutting test holds cutFile to the
 * same lengths. The index tests build an index from a file, encode it, decode it and compare, then
 * spoil one good encoded index in a single way per case and expect a named refusal. Contents come
 * from fixed seeds or one repeated byte, so a moved cut fails the same way on each run.
 */
#include "content/chunk_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "content/chunker.h"
#include "content/delta_fixture.h"
#include "support/temp_dir.h"
#include "sys/crypto.h"

namespace launcher {
namespace {

using testing::bytesOf;
using testing::kSmallChunks;
using testing::randomContent;

// Every cut of the content, taking chunkLength over the rest each time.
std::vector<std::size_t> cutsOf(std::string_view content, const ChunkSizes& sizes) {
  std::vector<std::size_t> lengths;
  // Relies on chunkLength returning at least 1 for a rest that is not empty; a 0 would keep `at`
  // in place and the loop would not end. Empty content skips the loop and gives no lengths.
  for (std::size_t at = 0; at < content.size();) {
    lengths.push_back(chunkLength(sizes, bytesOf(content.substr(at))));
    at += lengths.back();
  }
  return lengths;
}

// The 19 lengths add up to 262144, the whole 256 KiB. The last, 1472, is under the 4096 minimum
// because the content ran out there.
TEST(Chunker, CutsWhereTheContentSays) {
  // These lengths are the format: an index made by another build must cut a seed the same way.
  const std::string content = randomContent(256 * 1024, 33);
  const std::vector<std::size_t> lengths = cutsOf(content, kSmallChunks);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{10287, 18664, 13129, 15365, 16082, 12888, 18672, 13374, 19546, 28298,
                                               18147, 4916, 13180, 9929, 21101, 13372, 4806, 8916, 1472}));
}

// A content without variety gives no place to cut, so the maximum decides: 200 KiB at 64 KiB each
// is three full chunks and a last one of 8 KiB, four in all.
TEST(Chunker, KeepsEveryChunkWithinItsSizes) {
  struct Case {
    std::string name;
    std::string content;
    std::size_t chunks;  // 0: do not check
  } cases[] = {
      {"random", randomContent(1 << 20, 1), 0},
      {"one byte value throughout: every chunk the longest", std::string(200 * 1024, '\0'), 4},
      {"shorter than min: one chunk", randomContent(3000, 2), 1},
      {"empty: no chunk", "", 0},
  };
  for (const auto& c : cases) {
    const std::vector<std::size_t> lengths = cutsOf(c.content, kSmallChunks);
    // The lengths must add up to the content, so no byte is dropped or put in two chunks. For the
    // empty case this is the check that counts: its sum must be 0.
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::size_t{0}), c.content.size()) << c.name;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_LE(lengths[i], kSmallChunks.max) << c.name;
      // The last chunk is excused from the minimum, since it takes whatever is left: the 3000-byte
      // case is one chunk, shorter than 4096.
      if (i + 1 < lengths.size()) {
        EXPECT_GE(lengths[i], kSmallChunks.min) << c.name;
      }
    }
    if (c.chunks != 0) {
      EXPECT_EQ(lengths.size(), c.chunks) << c.name;
    }
  }
}

// Uses the full kChunkSizes, hence the 8 MiB: the mean needs enough chunks to settle. The short
// last chunk counts in it too. The bounds are loose, between 0.8 and 1.4 times avg, because the
// cuts follow the content.
TEST(Chunker, ChunksAroundTheAverage) {
  const std::string content = randomContent(8 << 20, 3);
  const std::vector<std::size_t> lengths = cutsOf(content, kChunkSizes);
  const double mean = static_cast<double>(content.size()) / static_cast<double>(lengths.size());
  EXPECT_GT(mean, 0.8 * kChunkSizes.avg);
  EXPECT_LT(mean, 1.4 * kChunkSizes.avg);
}

TEST(Chunker, AnInsertionMovesNoLaterCut) {
  const std::string old = randomContent(512 * 1024, 4);
  // The 777 new bytes go in at offset 10000, so everything after them sits 777 bytes further on. A
  // cutter that worked by position would cut all of that differently.
  const std::string inserted = old.substr(0, 10000) + randomContent(777, 5) + old.substr(10000);
  // A key is length and digest without the offset, so a chunk that merely moved still counts as
  // the same one.
  const auto keysOf = [](std::string_view content) {
    std::vector<ChunkKey> keys;
    for (std::size_t at = 0; at < content.size();) {
      const std::size_t length = chunkLength(kSmallChunks, bytesOf(content.substr(at)));
      keys.push_back({static_cast<std::uint32_t>(length), chunkDigest(bytesOf(content.substr(at, length)))});
      at += length;
    }
    return keys;
  };
  const std::vector<ChunkKey> before = keysOf(old);
  const std::vector<ChunkKey> after = keysOf(inserted);
  const auto held = [&before](const ChunkKey& key) { return std::ranges::find(before, key) != before.end(); };
  const auto shared = static_cast<std::size_t>(std::ranges::count_if(after, held));
  // The chunk with the insertion and at most the next one differ; all later cuts come back.
  EXPECT_GE(shared + 2, after.size());
}

TEST(Chunker, CutsAFileAsItCutsItsBytes) {
  // Files read in several blocks, so cuts fall across the blocks' seams, whether the chunks end
  // where the content says or at the longest length.
  struct Case {
    std::string name;
    std::string content;
  } cases[] = {
      {"random, several blocks", randomContent((3 << 20) + 12345, 6)},
      {"one byte value throughout: every chunk the longest", std::string((5 << 19) + 777, '\x2a')},
      {"shorter than min", randomContent(3000, 2)},
      {"empty", ""},
  };
  support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("seed.pak", c.content);
    std::vector<std::size_t> lengths;
    std::int64_t expectedOffset = 0;
    // cutFile must hand over the chunks in file order without gaps: expectedOffset grows by the
    // bytes received so far, and the bytes themselves are compared with the content at that
    // offset. An error that is set reads as true, so ASSERT_FALSE means success.
    ASSERT_FALSE(cutFile(
        base::Context::background(), path, kChunkSizes, [&](std::int64_t offset, std::span<const std::uint8_t> bytes) {
          EXPECT_EQ(offset, expectedOffset);
          EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    std::string_view(c.content).substr(static_cast<std::size_t>(offset), bytes.size()));
          expectedOffset += static_cast<std::int64_t>(bytes.size());
          lengths.push_back(bytes.size());
          return true;
        }));
    // cutsOf sees the whole content at once and so knows no block seams. An empty file must
    // succeed with no chunk at all.
    EXPECT_EQ(lengths, cutsOf(c.content, kChunkSizes));
  }

  // A missing file is an error, unlike an empty one, so the two cannot be confused.
  const base::Error missing = cutFile(base::Context::background(), dir.file("nada.pak"), kChunkSizes,
                                      [](std::int64_t, std::span<const std::uint8_t>) { return true; });
  EXPECT_TRUE(missing);
}

TEST(ChunkIndex, WritesAndReadsBack) {
  support::TempDir dir;
  const std::string content = randomContent(300 * 1024, 7);
  const ChunkIndex index = testing::indexOf(dir, content);
  EXPECT_EQ(index.fileSize, static_cast<std::int64_t>(content.size()));
  // The whole-file digest is worked out here independently of the index builder.
  sys::Sha256 whole;
  whole.update(content);
  EXPECT_EQ(index.fileSha256, whole.finish());
  EXPECT_EQ(index.sizes, kSmallChunks);
  const std::string encoded = encodeChunkIndex(index);
  EXPECT_EQ(encoded.size(), kChunkIndexHeaderBytes + index.chunks.size() * kChunkIndexEntryBytes);
  const auto decoded = decodeChunkIndex(encoded);
  ASSERT_TRUE(decoded) << decoded.error().message();
  // Encoding the decoded index again and comparing the bytes covers all that the format stores,
  // header included.
  EXPECT_EQ(encodeChunkIndex(*decoded), encoded);
  // Stops the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(decoded->chunks.size(), index.chunks.size());
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    EXPECT_EQ(decoded->chunks[i].offset, index.chunks[i].offset);
    EXPECT_EQ(keyOf(decoded->chunks[i]), keyOf(index.chunks[i]));
  }
}

// The index of a 40 KiB file cut into five chunks of 8 KiB, with `edit` applied to it.
std::string editedIndex(const std::function<void(ChunkIndex&)>& edit) {
  // The digests stay zeroed, as the refusals tested depend on sizes and counts alone.
  // encodeChunkIndex writes a wrong index as readily as a right one, which is what lets `edit`
  // spoil it.
  ChunkIndex index;
  index.sizes = {4096, 8192, 32768};
  index.fileSize = 5 * 8192;
  for (std::int64_t i = 0; i < 5; ++i) index.chunks.push_back({i * 8192, 8192, {}});
  edit(index);
  return encodeChunkIndex(index);
}

TEST(ChunkIndex, RefusesAnIndexThatCannotBeRight) {
  const std::string good = editedIndex([](ChunkIndex&) {});
  // The unedited index must decode; otherwise a refusal below would prove nothing about the one
  // thing its case changed.
  ASSERT_TRUE(decodeChunkIndex(good));
  // Overwrites four bytes of a copy, lowest byte first: 9000 is 0x2328 and becomes 28 23 00 00.
  // The cases use offset 4 for the version, 8, 12 and 16 for min, avg and max, and 20 for the
  // chunk count.
  const auto withU32At = [&good](std::size_t at, std::uint32_t value) {
    std::string text = good;
    for (int i = 0; i < 4; ++i) text[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    return text;
  };
  // The expected texts also fix the order of the checks. A count of 4294967295 leaves the bytes
  // far too short, and a count of 0 leaves entries over, yet both must be reported as a bad count.
  // With a file size of 40950, four chunks reach 32768 and leave 8182, so chunk 4 with its 8192 is
  // refused by number; with 40970, each chunk fits and only the final sum of 40960 gives the
  // mistake away.
  struct Case {
    std::string name;
    std::string bytes;
    std::string_view error;
  } cases[] = {
      {"empty", "", "índice de blocos cortado"},
      {"cut in its header", good.substr(0, 40), "índice de blocos cortado"},
      {"cut in its chunks", good.substr(0, good.size() - 1), "índice de blocos cortado"},
      {"a byte too many", good + "x", "índice de blocos com bytes a mais no fim"},
      {"another magic", "XVCI" + good.substr(4), "não é um índice de blocos"},
      {"another version", withU32At(4, 2), "índice de blocos de versão desconhecida (2)"},
      {"min under the floor", withU32At(8, 1024), "índice de blocos com tamanhos inválidos (1024/8192/32768)"},
      {"avg not a power of two", withU32At(12, 9000), "índice de blocos com tamanhos inválidos (4096/9000/32768)"},
      {"max over the ceiling", withU32At(16, 8 << 20), "índice de blocos com tamanhos inválidos (4096/8192/8388608)"},
      {"min over avg", withU32At(8, 16384), "índice de blocos com tamanhos inválidos (16384/8192/32768)"},
      {"count absurd for the size", withU32At(20, 0xffffffff),
       "índice de blocos com 4294967295 blocos para 40960 bytes"},
      {"no chunk for a file with bytes", withU32At(20, 0), "índice de blocos com 0 blocos para 40960 bytes"},
      {"file size absurd", editedIndex([](ChunkIndex& i) { i.fileSize = -1; }),
       "índice de blocos com tamanho de arquivo inválido"},
      {"a chunk of zero bytes", editedIndex([](ChunkIndex& i) { i.chunks[4].length = 0; }),
       "índice de blocos com bloco 4 de 0 bytes inválido"},
      {"a chunk over max", editedIndex([](ChunkIndex& i) { i.chunks[0].length = 40000; }),
       "índice de blocos com bloco 0 de 40000 bytes inválido"},
      {"a chunk under min before the last", editedIndex([](ChunkIndex& i) { i.chunks[1].length = 100; }),
       "índice de blocos com bloco 1 de 100 bytes inválido"},
      {"chunks past the end", editedIndex([](ChunkIndex& i) { i.fileSize = 5 * 8192 - 10; }),
       "índice de blocos com bloco 4 de 8192 bytes inválido"},
      {"chunks short of the end", editedIndex([](ChunkIndex& i) { i.fileSize = 5 * 8192 + 10; }),
       "os blocos do índice somam 40960 bytes, e o arquivo tem 40970"},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeChunkIndex(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace launcher
