#include "publication/chunk_index_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/strings.h"
#include "content/chunk_index.h"
#include "content/delta_fixture.h"
#include "publication/client_fixture.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using testing::randomContent;

TEST(ChunkIndexRef, ReadsTheManifestMember) {
  const ManifestFile plain = testing::entryFor("Kelvaran1.pak", "conteúdo");
  const std::string sha(64, 'a');
  const auto withMember = [&](std::string json) {
    ManifestFile entry = plain;
    entry.ChunkIndex.text = std::move(json);
    return entry;
  };
  ASSERT_TRUE(chunkIndexRefOf(plain));
  EXPECT_FALSE(chunkIndexRefOf(plain)->has_value());

  const auto good = chunkIndexRefOf(
      withMember(R"({"path":"tavuro-index/x.tci","size":84,"sha256":" )" + base::toUpperAscii(sha) + R"("})"));
  ASSERT_TRUE(good) << good.error().message();
  ASSERT_TRUE(good->has_value());
  EXPECT_EQ((*good)->Path, "tavuro-index/x.tci");
  EXPECT_EQ((*good)->Size, 84);
  EXPECT_EQ((*good)->SHA256, sha);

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
  static constexpr auto fields() {
    return std::tuple{base::json::field("path", &PartFile::Path), base::json::field("size", &PartFile::Size),
                      base::json::field("sha256", &PartFile::SHA256)};
  }
};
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
  EXPECT_FALSE(chunkIndexRefOf(manifest->Files[2]).value().has_value());
  EXPECT_FALSE(chunkIndexRefOf(manifest->Files[3]));

  // What the owner's tool writes comes back the same.
  const auto again = base::json::decode<Manifest>(base::json::encode(*manifest));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Files[0].ChunkIndex, manifest->Files[0].ChunkIndex);
  EXPECT_TRUE(again->Files[2].ChunkIndex.text.empty());
}

TEST(ChunkIndexRef, OpensOnlyTheIndexItNames) {
  support::TempDir dir;
  const std::string content = randomContent(100 * 1024, 8);
  const ManifestFile entry = testing::entryFor("a.pak", content);
  const std::string bytes = encodeChunkIndex(testing::indexOf(dir, content));
  const ChunkIndexRef ref{chunkIndexPathFor(entry.SHA256), static_cast<std::int64_t>(bytes.size()),
                          testing::sha256Hex(bytes)};
  ASSERT_TRUE(openChunkIndex(bytes, ref, entry));

  const std::string otherBytes = encodeChunkIndex(testing::indexOf(dir, randomContent(100 * 1024, 9)));
  std::string flipped = bytes;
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
