/*
 * Checks content-defined chunking and the index built from it, from the cut of a byte string up to
 * the index a manifest names. The Chunker tests take chunkLength over a buffer, pin its cuts and
 * sizes, and hold cutFile to the same cuts when it reads from disk. The ChunkIndex tests encode
 * and decode an index and then damage it one field at a time. The ChunkIndexRef tests follow the
 * manifest's chunkIndex member, first parsed into a reference and then used by openChunkIndex to
 * accept or refuse the downloaded bytes.
 */
#include "launcher/chunk_index.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "base/hex.h"
#include "base/json.h"
#include "base/strings.h"
#include "client_fixture.h"
#include "delta_fixture.h"
#include "launcher/chunk_index_ref.h"
#include "launcher/chunker.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using testing::bytesOf;
using testing::kSmallChunks;
using testing::randomContent;

// Every cut of the content, taking chunkLength over the rest each time.
std::vector<std::size_t> cutsOf(std::string_view content, const ChunkSizes& sizes) {
  std::vector<std::size_t> lengths;
  // chunkLength sees everything left and returns the length of the first chunk only, so the loop
  // steps by it. It must return at least 1 for a non-empty rest, or the loop would not end. Empty
  // content gives no lengths.
  for (std::size_t at = 0; at < content.size();) {
    lengths.push_back(chunkLength(sizes, bytesOf(content.substr(at))));
    at += lengths.back();
  }
  return lengths;
}

TEST(Chunker, CutsWhereTheContentSays) {
  // These lengths are the format: an index made by another build must cut a seed the same way.
  const std::string content = randomContent(256 * 1024, 33);
  // The lengths add up to 262144, the 256 KiB of content. The last, 1472, is just what remained at
  // the end, which is why it may be so short. The comparison relies on randomContent giving the
  // same bytes for the same seed.
  const std::vector<std::size_t> lengths = cutsOf(content, kSmallChunks);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{10287, 18664, 13129, 15365, 16082, 12888, 18672, 13374, 19546, 28298,
                                               18147, 4916, 13180, 9929, 21101, 13372, 4806, 8916, 1472}));
}

// Holds the bounds for content that cuts by itself and for content that offers no cut at all.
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
    // With the sum equal to the size, no byte is dropped or counted twice.
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::size_t{0}), c.content.size()) << c.name;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_LE(lengths[i], kSmallChunks.max) << c.name;
      // The last chunk is exempt from min because it takes whatever is left, as with the 3000-byte
      // case, which is a single chunk below min.
      if (i + 1 < lengths.size()) {
        EXPECT_GE(lengths[i], kSmallChunks.min) << c.name;
      }
    }
    if (c.chunks != 0) {
      EXPECT_EQ(lengths.size(), c.chunks) << c.name;
    }
  }
}

// The bounds are uneven around avg: a mean from 0.8 to 1.4 times it passes. With a fixed seed the
// mean is the same in every run, so this fails when the cutting changes and not by chance.
TEST(Chunker, ChunksAroundTheAverage) {
  const std::string content = randomContent(8 << 20, 3);
  const std::vector<std::size_t> lengths = cutsOf(content, kChunkSizes);
  const double mean = static_cast<double>(content.size()) / static_cast<double>(lengths.size());
  EXPECT_GT(mean, 0.8 * kChunkSizes.avg);
  EXPECT_LT(mean, 1.4 * kChunkSizes.avg);
}

TEST(Chunker, AnInsertionMovesNoLaterCut) {
  const std::string old = randomContent(512 * 1024, 4);
  // 777 bytes go in at offset 10000, so everything after them sits 777 bytes further on than in
  // the old content.
  const std::string inserted = old.substr(0, 10000) + randomContent(777, 5) + old.substr(10000);
  // Keys hold length and digest but no offset. Offsets would differ for every chunk past the
  // insertion even where the bytes are the same.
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
  // Counts the chunks of the new content that the old one already had. With 40 chunks after the
  // insertion, at least 38 would have to be found; adding 2 on the left avoids an unsigned
  // subtraction that could wrap.
  const auto shared = static_cast<std::size_t>(std::ranges::count_if(after, held));
  // The chunk with the insertion and at most the next one differ; all later cuts come back.
  EXPECT_GE(shared + 2, after.size());
}

// cutFile and chunkLength must agree, since an index made from a file is matched against cuts of
// the same content.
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
    // Tracks where the next chunk has to start, so a gap, an overlap or a change of order shows at
    // the first chunk affected.
    std::int64_t expectedOffset = 0;
    ASSERT_FALSE(cutFile(
        base::Context::background(), path, kChunkSizes, [&](std::int64_t offset, std::span<const std::uint8_t> bytes) {
          EXPECT_EQ(offset, expectedOffset);
          // Compares the bytes handed over with the same range of the content, because a seam
          // between two blocks could leave the lengths right and the bytes wrong.
          EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    std::string_view(c.content).substr(static_cast<std::size_t>(offset), bytes.size()));
          expectedOffset += static_cast<std::int64_t>(bytes.size());
          lengths.push_back(bytes.size());
          return true;
        }));
    // For the empty file both lists are empty: the callback is not called and no error is
    // returned.
    EXPECT_EQ(lengths, cutsOf(c.content, kChunkSizes));
  }

  const base::Error missing = cutFile(base::Context::background(), dir.file("nada.pak"), kChunkSizes,
                                      [](std::int64_t, std::span<const std::uint8_t>) { return true; });
  EXPECT_TRUE(missing);
}

// Takes an index through encoding and decoding and checks that nothing is lost on the way.
TEST(ChunkIndex, WritesAndReadsBack) {
  support::TempDir dir;
  const std::string content = randomContent(300 * 1024, 7);
  const ChunkIndex index = testing::indexOf(dir, content);
  EXPECT_EQ(index.fileSize, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(base::hexEncode(index.fileSha256), testing::sha256Hex(content));
  EXPECT_EQ(index.sizes, kSmallChunks);
  const std::string encoded = encodeChunkIndex(index);
  // The encoding is a fixed header followed by entries of one fixed size, so its length follows
  // from the number of chunks alone.
  EXPECT_EQ(encoded.size(), kChunkIndexHeaderBytes + index.chunks.size() * kChunkIndexEntryBytes);
  const auto decoded = decodeChunkIndex(encoded);
  ASSERT_TRUE(decoded) << decoded.error().message();
  // Encoding the decoded index again compares everything the format stores in one step. The loop
  // below then compares the chunks as held in memory, offsets included.
  EXPECT_EQ(encodeChunkIndex(*decoded), encoded);
  ASSERT_EQ(decoded->chunks.size(), index.chunks.size());
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    EXPECT_EQ(decoded->chunks[i].offset, index.chunks[i].offset);
    EXPECT_EQ(keyOf(decoded->chunks[i]), keyOf(index.chunks[i]));
  }
}

// The index of a 40 KiB file cut into five chunks of 8 KiB, with `edit` applied to it.
std::string editedIndex(const std::function<void(ChunkIndex&)>& edit) {
  // The digests and the file's hash are left at their defaults. decodeChunkIndex still accepts the
  // unedited result, so it judges the structure and not the hashes. The edit runs before encoding,
  // and encodeChunkIndex has to write out even an index that makes no sense.
  ChunkIndex index;
  index.sizes = {4096, 8192, 32768};
  index.fileSize = 5 * 8192;
  for (std::int64_t i = 0; i < 5; ++i) index.chunks.push_back({i * 8192, 8192, {}});
  edit(index);
  return encodeChunkIndex(index);
}

TEST(ChunkIndex, RefusesAnIndexThatCannotBeRight) {
  const std::string good = editedIndex([](ChunkIndex&) {});
  // Shows that the base index is accepted, so each refusal below comes from its own edit.
  ASSERT_TRUE(decodeChunkIndex(good));
  // Overwrites four bytes in little-endian order: 9000 is 0x2328 and goes in as 28 23 00 00. In
  // the header the version is at 4, min at 8, avg at 12, max at 16 and the chunk count at 20.
  const auto withU32At = [&good](std::size_t at, std::uint32_t value) {
    std::string text = good;
    for (int i = 0; i < 4; ++i) text[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    return text;
  };
  // The messages also fix the order of the checks. A count of 4294967295 is reported as such and
  // not as a cut index, so it is weighed against the file size before the length of the input.
  // Zero bytes are refused even in chunk 4, the last, which is exempt from min only. With a file
  // size of 40950, chunk 4 runs from 32768 to 40960 and passes the end; with 40970 the chunks fit
  // but stop 10 bytes short.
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
    // Compares the whole message, so the numbers reported must be right as well.
    EXPECT_EQ(decoded.error().message(), c.error) << c.name;
  }
}

TEST(ChunkIndexRef, ReadsTheManifestMember) {
  const ManifestFile plain = testing::entryFor("Kelvaran1.pak", "conteúdo");
  const std::string sha(64, 'a');
  // Puts raw JSON text into a copy of the entry. The manifest keeps the member unparsed, and it is
  // read when chunkIndexRefOf is called.
  const auto withMember = [&](std::string json) {
    ManifestFile entry = plain;
    entry.ChunkIndex.text = std::move(json);
    return entry;
  };
  // There are three outcomes: an error, success without a reference, and success with one. An
  // entry without the member is the second, so both levels have to be checked.
  ASSERT_TRUE(chunkIndexRefOf(plain));
  EXPECT_FALSE(chunkIndexRefOf(plain)->has_value());

  // The sha256 given here starts with a space and is in upper case; it must come back trimmed and
  // in lower case, ready to compare with a computed hash.
  const auto good = chunkIndexRefOf(
      withMember(R"({"path":"tavuro-index/x.tci","size":84,"sha256":" )" + base::toUpperAscii(sha) + R"("})"));
  ASSERT_TRUE(good) << good.error().message();
  ASSERT_TRUE(good->has_value());
  EXPECT_EQ((*good)->Path, "tavuro-index/x.tci");
  EXPECT_EQ((*good)->Size, 84);
  EXPECT_EQ((*good)->SHA256, sha);

  // The path must be relative and stay inside its folder, and the size must suit both the header
  // and the file: 84 passes for this tiny content, 10 and 100000 do not. In the Windows path the
  // doubled backslash is a JSON escape for a single one.
  struct Case {
    std::string name;
    std::string member;
  } cases[] = {
      {"a number", "5"},
      {"a list", "[]"},
      {"a path of another type", R"({"path":1,"size":84,"sha256":")" + sha + R"("})"},
      {"no path", R"({"size":84,"sha256":")" + sha + R"("})"},
      {"a path out of the folder", R"({"path":"../x.tci","size":84,"sha256":")" + sha + R"("})"},
      {"a Windows path", R"({"path":"tavuro-index\\x.tci","size":84,"sha256":")" + sha + R"("})"},
      {"an absolute URL", R"({"path":"http://x/y.tci","size":84,"sha256":")" + sha + R"("})"},
      {"a size under the header", R"({"path":"i.tci","size":10,"sha256":")" + sha + R"("})"},
      {"a size beyond any index of the file", R"({"path":"i.tci","size":100000,"sha256":")" + sha + R"("})"},
      {"a negative size", R"({"path":"i.tci","size":-84,"sha256":")" + sha + R"("})"},
      {"a short sha256", R"({"path":"i.tci","size":84,"sha256":"abc"})"},
      {"a sha256 that is no hex", R"({"path":"i.tci","size":84,"sha256":")" + std::string(64, 'z') + R"("})"},
  };
  for (const auto& c : cases) {
    const auto ref = chunkIndexRefOf(withMember(c.member));
    ASSERT_FALSE(ref) << c.name;
    EXPECT_TRUE(ref.error().message().starts_with("chunkIndex inválido: ")) << c.name << ": " << ref.error().message();
  }
}

// A launcher that knows only path, size and sha256.
struct PartFile {
  std::string Path;
  std::int64_t Size = 0;
  std::string SHA256;
  // Lists the JSON keys to read. chunkIndex is not among them, so decoding has to pass over it
  // whatever its value.
  static constexpr auto fields() {
    return std::tuple{base::json::field("path", &PartFile::Path), base::json::field("size", &PartFile::Size),
                      base::json::field("sha256", &PartFile::SHA256)};
  }
};
// The outer object for the same reduced reading, with just the version and the list of files.
struct PartManifest {
  std::string Version;
  std::vector<PartFile> Files;
  static constexpr auto fields() {
    return std::tuple{base::json::field("version", &PartManifest::Version),
                      base::json::field("files", &PartManifest::Files)};
  }
};

TEST(ChunkIndexRef, AManifestWithIndexesIsTheSameManifestToEveryLauncher) {
  const std::string sha(64, 'b');
  // The four files carry, in order, a well-formed chunkIndex, an object with members of the wrong
  // type, a null, and a bare string.
  const std::string text = R"({"version":"1.4","files":[
    {"path":"a.pak","size":5000000,"sha256":")" +
                           sha + R"(","chunkIndex":{"path":"tavuro-index/)" + sha + R"(.tci","size":84,"sha256":")" +
                           sha + R"("}},
    {"path":"b.pak","size":7,"sha256":")" +
                           sha + R"(","chunkIndex":{"path":["x"],"size":"grande"}},
    {"path":"c.pak","size":7,"sha256":")" +
                           sha + R"(","chunkIndex":null},
    {"path":"d.pak","size":7,"sha256":")" +
                           sha + R"(","chunkIndex":"tavuro-index/d.tci"}]})";
  // Decoding and validation both succeed although two of the members are malformed. If either one
  // parsed chunkIndex, a single bad index would cost the launcher the whole manifest.
  auto manifest = base::json::decode<Manifest>(text);
  ASSERT_TRUE(manifest) << manifest.error().message();
  ASSERT_FALSE(validateManifest(*manifest));
  const auto old = base::json::decode<PartManifest>(text);
  ASSERT_TRUE(old);
  ASSERT_EQ(old->Files.size(), manifest->Files.size());
  for (std::size_t i = 0; i < old->Files.size(); ++i) {
    EXPECT_EQ(manifest->Files[i].Path, old->Files[i].Path);
    EXPECT_EQ(manifest->Files[i].Size, old->Files[i].Size);
    EXPECT_EQ(manifest->Files[i].SHA256, old->Files[i].SHA256);
  }
  // Only the well-formed member is an index; each malformed one is its own file's business.
  EXPECT_TRUE(chunkIndexRefOf(manifest->Files[0]).value().has_value());
  EXPECT_FALSE(chunkIndexRefOf(manifest->Files[1]));
  // Null is treated like an absent member: success with no reference. For files 1 and 3 the same
  // call returns an error.
  EXPECT_FALSE(chunkIndexRefOf(manifest->Files[2]).value().has_value());
  EXPECT_FALSE(chunkIndexRefOf(manifest->Files[3]));

  // What the owner's tool writes comes back the same.
  const auto again = base::json::decode<Manifest>(base::json::encode(*manifest));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Files[0].ChunkIndex, manifest->Files[0].ChunkIndex);
  // The null is not kept as text: after a round trip the member is empty, just as if it had not
  // been there.
  EXPECT_TRUE(again->Files[2].ChunkIndex.text.empty());
}

// The checks run from cheap to specific: the size against the reference, then the hash, then
// whether the index describes the entry's file.
TEST(ChunkIndexRef, OpensOnlyTheIndexItNames) {
  support::TempDir dir;
  const std::string content = randomContent(100 * 1024, 8);
  const ManifestFile entry = testing::entryFor("a.pak", content);
  const std::string bytes = encodeChunkIndex(testing::indexOf(dir, content));
  // The reference is built from the encoded bytes themselves, so its size and hash match them
  // exactly and the untouched bytes must open.
  const ChunkIndexRef ref{chunkIndexPathFor(entry.SHA256), static_cast<std::int64_t>(bytes.size()),
                          testing::sha256Hex(bytes)};
  ASSERT_TRUE(openChunkIndex(bytes, ref, entry));

  // Content of the same length but another seed, so the file size cannot tell the two indexes
  // apart and the file's hash has to.
  const std::string otherBytes = encodeChunkIndex(testing::indexOf(dir, randomContent(100 * 1024, 9)));
  std::string flipped = bytes;
  // Flips the lowest bit of the last byte. The size stays the same, which takes the case past the
  // size check and on to the hash.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  struct Case {
    std::string name;
    std::string bytes;
    ChunkIndexRef ref;
    std::string_view error;
  } cases[] = {
      {"cut", bytes.substr(0, bytes.size() - 20), ref, "o índice tem"},
      {"of another hash", flipped, ref, "o sha256 do índice não confere com o do manifesto"},
      {"of another file",
       otherBytes,
       {ref.Path, static_cast<std::int64_t>(otherBytes.size()), testing::sha256Hex(otherBytes)},
       "o índice descreve outro arquivo"},
  };
  for (const auto& c : cases) {
    const auto opened = openChunkIndex(c.bytes, c.ref, entry);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_TRUE(opened.error().message().starts_with(c.error)) << c.name << ": " << opened.error().message();
  }
}

}  // namespace
}  // namespace launcher
