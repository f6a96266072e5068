#include "sys/regular_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace {

std::string readNext(sys::RegularFile& file, std::size_t size) {
  std::string bytes(size, '\0');
  const auto got = file.readNext(bytes);
  EXPECT_TRUE(got) << got.error().message();
  bytes.resize(got ? *got : 0);
  return bytes;
}

// Reads in order from where a seek put them, after reads at given offsets too, and 0 at the end.
TEST(RegularFileTest, ReadsOnFromWhereItSeeks) {
  support::TempDir dir;
  auto file = sys::RegularFile::open(dir.write("jogo.pak", "abcdefghij"));
  ASSERT_TRUE(file) << file.error().message();
  sys::RegularFile& pak = **file;
  EXPECT_EQ(pak.size(), 10u);

  EXPECT_EQ(readNext(pak, 4), "abcd");
  EXPECT_EQ(readNext(pak, 4), "efgh");
  std::string at(3, '\0');
  ASSERT_TRUE(pak.readAt(1, at));
  EXPECT_EQ(at, "bcd");
  ASSERT_FALSE(pak.seek(6));
  EXPECT_EQ(readNext(pak, 8), "ghij");
  EXPECT_EQ(readNext(pak, 8), "");
  ASSERT_FALSE(pak.seek(0));
  EXPECT_EQ(readNext(pak, 2), "ab");
}

// A folder is refused as a missing file is, naming the path (Windows does not open a folder as a
// file at all; elsewhere it opens and is told apart).
TEST(RegularFileTest, RefusesAFolderOrAMissingFile) {
  support::TempDir dir;
  dir.write("pasta/a.txt", "a");
  for (const std::string& path : {dir.file("pasta"), dir.file("nada.pak")}) {
    const auto file = sys::RegularFile::open(path);
    ASSERT_FALSE(file) << path;
    EXPECT_TRUE(file.error().message().starts_with("open " + path + ": ")) << file.error().message();
  }
}

}  // namespace
