#include "sys/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/files.h"
#include "support/planted_link.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <process.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
namespace fs = std::filesystem;

// Names in the folder other than `keep`: a temporary file left behind shows up here.
std::vector<std::string> othersIn(const support::TempDir& dir, std::string_view keep) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(base::fsPath(dir.path()))) {
    const std::string name = base::pathText(entry.path().filename());
    if (name != keep) names.push_back(name);
  }
  return names;
}

TEST(ReplaceFileTest, CreatesAndReplacesWithTheGivenModeAndLeavesNothingBeside) {
  support::TempDir dir;
  const std::string path = dir.file("estado.json");
  ASSERT_FALSE(sys::replaceFile(path, "primeiro", base::kOwnerOnlyFile));
  ASSERT_FALSE(sys::replaceFile(path, "segundo, mais longo", base::kOwnerOnlyFile));
  EXPECT_EQ(*base::readFile(path), "segundo, mais longo");
#ifndef _WIN32
  EXPECT_EQ(fs::status(base::fsPath(path)).permissions(), base::kOwnerOnlyFile);
  ASSERT_FALSE(sys::replaceFile(path, "público", base::kPublicFile));
  EXPECT_EQ(fs::status(base::fsPath(path)).permissions(), base::kPublicFile);
#endif
  EXPECT_TRUE(othersIn(dir, "estado.json").empty());
}

// A staged file is readable at once, leaves its target alone until committed, is not taken for a
// leftover by another write of the same target meanwhile, and is gone once dropped.
TEST(StagedFileTest, TakesItsTargetsNameOnlyWhenCommitted) {
  support::TempDir dir;
  const std::string path = dir.file("manifest-cache.json");
  dir.write("manifest-cache.json", "antigo");
  {
    auto dropped = sys::StagedFile::write(path, "descartado", base::kOwnerOnlyFile);
    ASSERT_TRUE(dropped.has_value()) << dropped.error().message();
    EXPECT_EQ(*base::readFile(dropped->path()), "descartado");
  }
  EXPECT_EQ(othersIn(dir, "manifest-cache.json"), std::vector<std::string>{});

  auto staged = sys::StagedFile::write(path, "novo e conferido", base::kOwnerOnlyFile);
  ASSERT_TRUE(staged.has_value()) << staged.error().message();
  EXPECT_EQ(staged->size(), 16u);
  EXPECT_EQ(*base::readFile(staged->path()), "novo e conferido");
  ASSERT_FALSE(sys::replaceFile(path, "de outra escrita", base::kOwnerOnlyFile));
  EXPECT_EQ(*base::readFile(staged->path()), "novo e conferido");
  EXPECT_EQ(*base::readFile(path), "de outra escrita");
  ASSERT_FALSE(staged->commit());
  EXPECT_EQ(*base::readFile(path), "novo e conferido");
#ifndef _WIN32
  EXPECT_EQ(fs::status(base::fsPath(path)).permissions(), base::kOwnerOnlyFile);
#endif
  EXPECT_EQ(othersIn(dir, "manifest-cache.json"), std::vector<std::string>{});
}

// A run killed between the temporary write and the rename leaves the temporary file; the next
// write of that file removes it, and only its.
TEST(ReplaceFileTest, RemovesTheTemporaryFilesEarlierWritesLeft) {
  support::TempDir dir;
  const std::string path = dir.file("lintwax.json");
  const std::vector<std::string> leftovers = {"lintwax.json.tmp-Ab12cZ", "lintwax.json.tmp-4242-7"};
  const std::vector<std::string> others = {"lintwax.json.tmp-", "lintwax.json.tmp-a.b", "outro.json.tmp-Ab12cZ",
                                           "lintwax.json.part"};
  for (const auto& name : leftovers) dir.write(name, "meio escrito");
  for (const auto& name : others) dir.write(name, "de outro");
  ASSERT_FALSE(sys::replaceFile(path, "novo", base::kPublicFile));
  EXPECT_EQ(*base::readFile(path), "novo");
  std::vector<std::string> left = othersIn(dir, "lintwax.json");
  std::ranges::sort(left);
  std::vector<std::string> want = others;
  std::ranges::sort(want);
  EXPECT_EQ(left, want);
}

// Two writers of one file at once: neither takes the other's temporary file for a leftover.
// Native only: Wine refuses a rename onto a file that another rename is replacing at that moment
// ("access denied", the temporary file still in its place, so not the clean-up's doing); there an
// open temporary file cannot be deleted by anyone.
#ifndef _WIN32
TEST(ReplaceFileTest, TwoWritersOfOneFileBothSucceed) {
  support::TempDir dir;
  const std::string path = dir.file("lintwax.json");
  std::array<std::string, 2> failures;
  {
    const auto write = [&](std::size_t writer, std::string_view content) {
      for (int i = 0; i < 100 && failures[writer].empty(); ++i) {
        failures[writer] = sys::replaceFile(path, content, base::kPublicFile).message();
      }
    };
    std::jthread a(write, 0, "um");
    std::jthread b(write, 1, "dois");
  }
  EXPECT_EQ(failures, (std::array<std::string, 2>{}));
  EXPECT_TRUE(othersIn(dir, "lintwax.json").empty());
}
#endif

TEST(ReplaceFileTest, MissingFolderFailsWithoutCreatingAnything) {
  support::TempDir dir;
  const base::Error err = sys::replaceFile(dir.file("falta/estado.json"), "x", base::kOwnerOnlyFile);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("estado.json"), std::string::npos) << err.message();
  EXPECT_TRUE(othersIn(dir, "").empty());
}

// A reader running beside the writer stands for a kill at any moment of a write: whatever it
// reads must be one whole version, never an empty or cut file.
TEST(ReplaceFileTest, AReaderNeverSeesAPartOfTheFile) {
  support::TempDir dir;
  const std::string path = dir.file("client-synced.json");
  const std::string versions[] = {std::string(256 * 1024, 'a'), std::string(300 * 1024, 'b')};
  ASSERT_FALSE(sys::replaceFile(path, versions[0], base::kOwnerOnlyFile));

  std::atomic<bool> writing = true;
  int replaced = 0;
  std::thread writer([&] {
    // Windows refuses to rename over a file a reader holds open; the old file then stays, which
    // is the safe outcome, so such failures only go uncounted.
    for (int i = 0; i < 200; ++i) replaced += sys::replaceFile(path, versions[i % 2], base::kOwnerOnlyFile) ? 0 : 1;
    writing = false;
  });
  int reads = 0;
  while (writing || reads == 0) {
    const auto text = base::readFile(path);
    if (!text) continue;
    ++reads;
    if (*text != versions[0] && *text != versions[1]) {
      ADD_FAILURE() << "read " << text->size() << " bytes, neither version";
      break;
    }
  }
  writer.join();
  EXPECT_GT(replaced, 0);
  EXPECT_TRUE(othersIn(dir, "client-synced.json").empty());
}

#ifdef _WIN32
// Temporary names are the process id and a count from 0, so a run whose process id a killed run
// had finds that run's leftovers under the very names it is about to take: it passes them over.
TEST(ReplaceFileTest, PassesOverLeftoversUnderItsOwnNames) {
  support::TempDir dir;
  const std::string path = dir.file("client-synced.json");
  for (int count = 0; count < 200; ++count) {
    dir.write("client-synced.json" + std::string(base::kReplaceTempInfix) + std::to_string(_getpid()) + "-" +
                  std::to_string(count),
              "meio escrito");
  }
  ASSERT_FALSE(sys::replaceFile(path, "novo", base::kOwnerOnlyFile));
  EXPECT_EQ(*base::readFile(path), "novo");
  EXPECT_TRUE(othersIn(dir, "client-synced.json").empty());
}
#endif

// Windows refuses to replace a file open without delete sharing, as the C library opens files (an
// antivirus scanning it, the game still running); elsewhere the reader keeps the old file and the
// name moves on.
#ifdef _WIN32
constexpr bool kOpenFilesStayPut = true;
#else
constexpr bool kOpenFilesStayPut = false;
#endif

// A finished download takes its real name in one step: the old file is replaced, a read-only one
// too, or, when the system refuses, stays as it was. It is never missing.
TEST(MoveFileOverTest, ReplacesTheTargetOrLeavesIt) {
  using Arrange = std::function<void(const std::string& from, const std::string& to, std::optional<std::ifstream>&)>;
  struct Case {
    std::string name;
    Arrange arrange;
    bool moved;
  } cases[] = {
      {"a plain target", [](auto&, auto&, auto&) {}, true},
      {"a read-only target",
       [](auto&, const std::string& to, auto&) {
         fs::permissions(base::fsPath(to), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       true},
      {"no source", [](const std::string& from, auto&, auto&) { fs::remove(base::fsPath(from)); }, false},
      {"the target open in another program",
       [](auto&, const std::string& to, auto& holder) { holder.emplace(base::fsPath(to)); }, !kOpenFilesStayPut},
      {"the source open in another program",
       [](const std::string& from, auto&, auto& holder) { holder.emplace(base::fsPath(from)); }, !kOpenFilesStayPut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    const std::string from = dir.write("jogo.pak.part", "novo");
    const std::string to = dir.write("jogo.pak", "antigo");
    {
      std::optional<std::ifstream> holder;
      c.arrange(from, to, holder);
      const base::Error err = sys::moveFileOver(from, to);
      EXPECT_EQ(!err, c.moved) << err.message();
      if (err) {
        EXPECT_TRUE(err.message().starts_with("rename " + from + " " + to + ": ")) << err.message();
      }
    }
    EXPECT_EQ(base::readFile(to).value_or("missing"), c.moved ? "novo" : "antigo");
  }
}

// The part file is flushed while the digest still reads it; a file that is not there is named.
TEST(FlushToDiskTest, FlushesAFileBeingReadAndNamesOneMissing) {
  support::TempDir dir;
  const std::string part = dir.write("jogo.pak.part", "novo");
  {
    std::ifstream reader(base::fsPath(part), std::ios::binary);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(sys::flushToDisk(part));
  }
  EXPECT_EQ(base::readFile(part).value_or("missing"), "novo");

  const std::string missing = dir.file("nada.pak.part");
  const base::Error err = sys::flushToDisk(missing);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.message().starts_with("open " + missing + ": ")) << err.message();
}

#ifdef _WIN32
// Under Wine a Unix link cannot be removed through the Windows calls, which reach what it leads to:
// the creation is refused instead.
constexpr bool kLinksRemovable = false;
#else
constexpr bool kLinksRemovable = true;
#endif

// Whatever had the name goes as a name: what a link led to, or a hard link shares, is never
// written, and a link to a file not yet there never creates it.
TEST(FreshFileTest, NeverWritesThroughWhatHadItsName) {
  using Plant = std::function<std::unique_ptr<support::PlantedLink>(const support::TempDir&, const std::string&)>;
  const auto link = [](std::string target, bool toFolder = false) -> Plant {
    return [=](const support::TempDir& dir, const std::string& path) {
      return std::make_unique<support::PlantedLink>(dir.file(target), path, toFolder);
    };
  };
  struct Case {
    std::string name;
    Plant plant;
    std::string wantError;            // the start of the creation's error; empty: created
    std::string wantErrorUnderLinks;  // the same where a link cannot be removed
  } cases[] = {
      {"nothing", nullptr, "", ""},
      {"a read-only leftover",
       [](const support::TempDir& dir, const std::string& path) {
         dir.write("launcher.exe.new", "leftover");
         fs::permissions(base::fsPath(path), fs::perms::owner_read);
         return nullptr;
       },
       "", ""},
      {"a hard link",
       [](const support::TempDir& dir, const std::string& path) {
         fs::create_hard_link(base::fsPath(dir.file("victim.txt")), base::fsPath(path));
         return nullptr;
       },
       "", ""},
      {"a link to a file", link("victim.txt"), "", "remove "},
      {"a link to no file yet", link("planted.txt"), "", "open "},
      {"a link to a folder", link("victim-dir", true), "", "remove "},
      {"a folder",
       [](const support::TempDir& dir, const std::string&) {
         dir.write("launcher.exe.new/inside.txt", "x");
         return nullptr;
       },
       "remove ", "remove "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    dir.write("victim.txt", "victim");
    dir.write("victim-dir/inside.txt", "inside");
    const std::string path = dir.file("launcher.exe.new");
    const auto planted = c.plant ? c.plant(dir, path) : nullptr;
    if (planted) {
      ASSERT_TRUE(planted->made()) << planted->why();
    }
    const std::string& wantError = planted && !kLinksRemovable ? c.wantErrorUnderLinks : c.wantError;

    constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
    auto fresh = sys::FreshFile::create(path, kExecutable);
    if (!wantError.empty()) {
      ASSERT_FALSE(fresh);
      EXPECT_TRUE(fresh.error().message().starts_with(wantError + path + ": ")) << fresh.error().message();
    } else {
      ASSERT_TRUE(fresh) << fresh.error().message();
      EXPECT_FALSE(fresh->write("new "));
      EXPECT_FALSE(fresh->write("build"));
      EXPECT_FALSE(fresh->finish());
      EXPECT_EQ(fs::symlink_status(base::fsPath(path)).type(), fs::file_type::regular);
      EXPECT_EQ(base::readFile(path).value_or("missing"), "new build");
#ifndef _WIN32
      EXPECT_EQ(fs::status(base::fsPath(path)).permissions(), kExecutable);
#endif
    }
    EXPECT_EQ(base::readFile(dir.file("victim.txt")).value_or("missing"), "victim");
    EXPECT_EQ(base::readFile(dir.file("victim-dir/inside.txt")).value_or("missing"), "inside");
    EXPECT_FALSE(fs::exists(base::fsPath(dir.file("planted.txt"))));
  }
}

// Dropped unfinished, the file is closed and stays for its user to remove.
TEST(FreshFileTest, DroppedUnfinishedIsClosedAndKept) {
  support::TempDir dir;
  const std::string path = dir.file("tavuro-net.exe.new");
  {
    auto fresh = sys::FreshFile::create(path, base::kOwnerOnlyFile);
    ASSERT_TRUE(fresh) << fresh.error().message();
    ASSERT_FALSE(fresh->write("part"));
  }
  EXPECT_EQ(base::readFile(path).value_or("missing"), "part");
  std::error_code code;
  EXPECT_TRUE(fs::remove(base::fsPath(path), code)) << code.message();
}

#ifndef _WIN32
// What the state folder meets: made owner-only when missing or when this user's folder is open
// to others; another user's open folder refused and left as it is.
TEST(PrivateFolderTest, TightensOursAndRefusesAnothersOpenFolder) {
  constexpr auto kOpen = fs::perms::all;
  struct Case {
    std::string name;
    std::optional<fs::perms> existing;  // none: missing
    bool anotherUsers;
    fs::perms wantPerms;
    bool wantRefused;
  } cases[] = {
      {"missing", std::nullopt, false, fs::perms::owner_all, false},
      {"ours, open to everyone", kOpen, false, fs::perms::owner_all, false},
      {"ours, open to the group", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, false,
       fs::perms::owner_all, false},
      {"ours, owner-only", fs::perms::owner_all, false, fs::perms::owner_all, false},
      {"another user's, open to everyone", kOpen, true, kOpen, true},
      {"another user's, closed to others", fs::perms::owner_all, true, fs::perms::owner_all, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    const std::string folder = dir.file("tavuro-net/tailscale");
    if (c.existing) {
      ASSERT_FALSE(base::makeDirs(folder, *c.existing));
      fs::permissions(base::fsPath(folder), *c.existing);
    }
    // Only root can give a folder away; anyone else finds another user's open folder in /tmp.
    std::string target = folder;
    if (c.anotherUsers && ::geteuid() == 0) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    } else if (c.anotherUsers) {
      struct stat shared {};
      const bool tmpWillDo = ::stat("/tmp", &shared) == 0 && shared.st_uid != ::geteuid() &&
                             (shared.st_mode & 0777) == 0777 && c.existing == kOpen;
      if (!tmpWillDo) continue;
      target = "/tmp";
    }
    const base::Error err = sys::makePrivateFolder(target);
    EXPECT_EQ(base::errors::as<sys::ForeignFolderError>(err) != nullptr, c.wantRefused) << err.message();
    if (c.wantRefused) {
      EXPECT_EQ(err.message(), target + ": owned by another user");
    } else {
      EXPECT_FALSE(err) << err.message();
    }
    if (target == folder) {
      EXPECT_EQ(fs::status(base::fsPath(folder)).permissions(), c.wantPerms);
    }
  }
}
#endif

#ifndef _WIN32
// A full disk, made with a file size limit: the write fails and the previous file stays whole.
TEST(ReplaceFileTest, AFullDiskLeavesThePreviousFile) {
  support::TempDir dir;
  const std::string path = dir.file("manifest-cache.json");
  ASSERT_FALSE(sys::replaceFile(path, "anterior", base::kOwnerOnlyFile));

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const base::Error err = sys::replaceFile(path, std::string(64 * 1024, 'n'), base::kOwnerOnlyFile);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(err);
  EXPECT_EQ(*base::readFile(path), "anterior");
  EXPECT_TRUE(othersIn(dir, "manifest-cache.json").empty());
}
#endif

}  // namespace
