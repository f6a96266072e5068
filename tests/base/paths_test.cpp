/*
 * Checks two purely textual path cleaners with tables of input and expected result. One treats
 * only the forward slash as a separator; the other accepts both slashes, writes backslashes and
 * keeps a drive or share prefix apart from the rest.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Case {
  std::string in, want;
};

TEST(CleanSlashPath, FoldsLikeGo) {
  // A ".." removes the part before it. With nothing left to remove it stays in a relative path, so
  // "a/../../b" gives "../b", but vanishes at the root, so "/../a" gives "/a".
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"abc", "abc"},
      {"a/b/c", "a/b/c"},
      {"a//b/", "a/b"},
      {"//a///b//", "/a/b"},
      {"./a", "a"},
      {"a/./b/.", "a/b"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"a/../../b", "../b"},
      {"../../a/../b", "../../b"},
      {"/../a", "/a"},
      {"/..", "/"},
      {"a/b/../c/./d/..", "a/c"},
      {"...", "..."},
      {"a/.../..b", "a/.../..b"},
      {"a\\b/../c", "c"},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanSlashPath(c.in), c.want) << c.in;
    EXPECT_EQ(cleanSlashPath(c.want), c.want) << "cleaning twice changes nothing: " << c.want;
  }
}

TEST(CleanWindowsPath, KeepsVolumesAndUsesBackslashes) {
  // "C:" without a slash is relative to the drive, so it becomes "C:." and may keep a leading
  // "..", whereas "C:\\" and a share are roots that ".." cannot climb above.
  const Case cases[] = {
      {"", "."},
      {"a/b\\c", "a\\b\\c"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"c:/", "c:\\"},
      {"C:\\Jogos\\..\\Tavuro\\.\\bin\\", "C:\\Tavuro\\bin"},
      {"C:/a//b/", "C:\\a\\b"},
      {"C:\\..\\..\\a", "C:\\a"},
      {"C:a\\..\\..", "C:.."},
      {"\\\\server\\share", "\\\\server\\share"},
      {"//server/share", "\\\\server\\share"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share\\a\\..\\..\\b", "\\\\server\\share\\b"},
      {"\\a\\..\\..", "\\"},
      {"a/../c:", ".\\c:"},  // must not turn into the drive c:
  };
  for (const auto& c : cases) EXPECT_EQ(cleanWindowsPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace base
