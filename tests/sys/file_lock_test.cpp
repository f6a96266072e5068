#include "sys/file_lock.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace {

// A folder is one lock whichever path names it, a file lock does not stand for its folder, and
// both are free again once their holder ends.
TEST(FileLockTest, AFolderIsLockedWhicheverPathNamesIt) {
  support::TempDir dir;
  const std::string folder = dir.file("jogo");
  ASSERT_FALSE(base::makeDirs(folder, base::kOwnerOnlyDir));
  {
    auto held = sys::FileLock::tryLockFolder(folder);
    ASSERT_TRUE(held && *held) << (held ? "" : held.error().message());
    for (const std::string& other : {folder, base::joinPath(dir.path(), "jogo/."), base::joinPath(folder, "../jogo")}) {
      auto refused = sys::FileLock::tryLockFolder(other);
      ASSERT_TRUE(refused) << refused.error().message();
      EXPECT_FALSE(*refused) << other;
    }
    auto file = sys::FileLock::tryLock(base::joinPath(folder, "client-files.lock"));
    ASSERT_TRUE(file && *file);
    auto otherFolder = sys::FileLock::tryLockFolder(dir.path());
    ASSERT_TRUE(otherFolder && *otherFolder);
  }
  auto again = sys::FileLock::tryLockFolder(folder);
  ASSERT_TRUE(again && *again);
  EXPECT_FALSE(sys::FileLock::tryLockFolder(dir.file("falta")));
}

}  // namespace
