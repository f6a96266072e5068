/*
 * Runs the launcher's self-update against a local HTTP server and a temporary folder, then checks
 * the files, the requests made and the lines told to the user. The installed executable's digest
 * is compared with the published one; if they differ, the new build is downloaded to ".new",
 * verified, and swapped in while the old one moves to ".old", which a later call removes. The
 * tests follow that path, then break it at each stage: bad downloads, planted links, file system
 * errors, missing rights, cancellation and the size cap.
 */
#include "filesync/selfupdate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <tuple>

#include "base/files.h"
#include "base/hex.h"
#include "support/http_server.h"
#include "support/planted_link.h"
#include "support/temp_dir.h"
#include "sys/crypto.h"
#include "sys/process.h"

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::StartsWith;

// The update handles a build purely as bytes with a digest, so two short, different strings are
// enough for the tests that do not need a running program.
constexpr std::string_view kOldBuild = "old build";
constexpr std::string_view kNewBuild = "new build";

// Hashes the bytes in memory, so expected digests do not depend on fileSHA256, which is itself
// tested below.
std::string sha256Hex(std::string_view content) {
  sys::Sha256 hash;
  hash.update(content);
  return base::hexEncode(hash.finish());
}

// The file's content, or nullopt when there is no file.
std::optional<std::string> contentOf(const std::string& path) {
  // Any read failure gives nullopt, not just a missing file. FileSystemFailures relies on this
  // when a folder stands at the executable's path.
  auto data = base::readFile(path);
  if (!data) return std::nullopt;
  return std::move(*data);
}

bool exists(const std::string& path) {
  // The overload with an error code does not throw; a failed lookup reads as false. It follows
  // links, so a link to nothing also reads as absent.
  std::error_code code;
  return fs::exists(base::fsPath(path), code);
}

class SelfUpdateTest : public ::testing::Test {
 protected:
  // Each test gets its own server, so its request log starts empty. A failed assertion here keeps
  // the test body from running.
  void SetUp() override {
    auto started = support::HttpServer::start();
    ASSERT_TRUE(started) << started.error().message();
    server = std::move(*started);
  }

  // Serves `content` as the published build; the block names it with its digest.
  LauncherUpdate publish(std::string_view content) {
    // Repeated calls reuse the same path, so the server offers the content of the latest call.
    // Publishing makes no request by itself and does not disturb the request counts.
    server->serveBlob("/build", std::string(content));
    return {server->url("/build"), sha256Hex(content)};
  }

  // The returned error is false on success. Lines pile up over the calls of one test, so a test
  // that looks at the first line of each case has to clear them itself.
  base::Error update(const std::string& path, const std::optional<LauncherUpdate>& block,
                     const base::Context& ctx = base::Context::background()) {
    return selfUpdate(ctx, path, block, [this](std::string_view line) { lines.emplace_back(line); });
  }

  support::TempDir dir;
  std::unique_ptr<support::HttpServer> server;
  std::vector<std::string> lines;
  // Members are initialised in the order they are declared: dir has to come before exe, and exe
  // before the two names derived from it.
  const std::string exe = dir.file("tavuro-net.exe");
  const std::string fresh = exe + ".new";
  const std::string previous = exe + ".old";
};

TEST_F(SelfUpdateTest, SwitchedOffTouchesNothing) {
  const LauncherUpdate published = publish(kNewBuild);
  const struct {
    const char* name;
    std::string path;
    std::optional<LauncherUpdate> block;
  } cases[] = {
      {"no executable path", "", published},
      {"no block", exe, std::nullopt},
      {"block without url", exe, LauncherUpdate{"", published.SHA256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("tavuro-net.exe", kOldBuild);
    // The leftover shows that a switched-off update does not even do its usual cleaning up: it
    // must still be there afterwards.
    dir.write("tavuro-net.exe.old", "leftover");
    EXPECT_FALSE(update(c.path, c.block));
    EXPECT_EQ(contentOf(exe), kOldBuild);
    EXPECT_EQ(contentOf(previous), "leftover");
  }
  EXPECT_TRUE(server->requests().empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(SelfUpdateTest, EqualDigestInAnyLetterCaseIsLeftAlone) {
  const std::string digest = sha256Hex(kOldBuild);
  std::string mixed = digest;
  // Raises every second character; digits stay as they are, so only the letters a to f at even
  // positions change.
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));

  for (const std::string& published : {digest, upper, mixed}) {
    SCOPED_TRACE(published);
    dir.write("tavuro-net.exe", kOldBuild);
    dir.write("tavuro-net.exe.old", "leftover of the last replacement");
    EXPECT_FALSE(update(exe, LauncherUpdate{server->url("/build"), published}));
    EXPECT_EQ(contentOf(exe), kOldBuild);
    // The leftover goes even though there was nothing to download, because a current executable no
    // longer needs its predecessor.
    EXPECT_FALSE(exists(previous));
    EXPECT_FALSE(exists(fresh));
  }
  EXPECT_TRUE(server->requests().empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(SelfUpdateTest, NewBuildIsSwappedInAndTheOldOneRemovedByTheNextCall) {
  dir.write("tavuro-net.exe", kOldBuild);
  const LauncherUpdate block = publish(kNewBuild);

  ASSERT_FALSE(update(exe, block));
  EXPECT_EQ(contentOf(exe), kNewBuild);
  EXPECT_EQ(contentOf(previous), kOldBuild);
  EXPECT_FALSE(exists(fresh));
  EXPECT_EQ(lines, (std::vector<std::string>{"tavuro-net.exe: versão nova publicada, baixando",
                                             "tavuro-net: atualizado; a versão nova vale na próxima abertura"}));
  // This has to be an ASSERT, since the next line indexes the first request.
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].method, "GET");

  // The executable now has the published digest, so the second call downloads nothing, leaving the
  // count at 1, and just removes the old build.
  ASSERT_FALSE(update(exe, block));
  EXPECT_EQ(contentOf(exe), kNewBuild);
  EXPECT_FALSE(exists(previous));
  EXPECT_EQ(server->requests().size(), 1u);
}

// On Windows a running executable cannot be overwritten or deleted, only renamed.
TEST_F(SelfUpdateTest, RunningExecutableIsReplaced) {
  std::error_code code;
  // A real program is needed here, because the test depends on the file being in use by a live
  // process.
  ASSERT_TRUE(fs::copy_file(base::fsPath(TAVURO_NET_EXE), base::fsPath(exe), code)) << code.message();
  sys::ProcessOptions options;
  options.exe = exe;
  options.pipeStdin = true;  // it runs until its input ends
  options.hideWindow = true;
  auto running = sys::Process::start(options);
  ASSERT_TRUE(running) << running.error().message();
  // No value after a zero wait means the process has not exited, so the swap below really happens
  // under a running executable.
  ASSERT_FALSE((*running)->waitFor(0ms).has_value());

  const LauncherUpdate block = publish(kNewBuild);
  ASSERT_FALSE(update(exe, block));
  EXPECT_EQ(contentOf(exe), kNewBuild);
  EXPECT_TRUE(exists(previous));

  (*running)->kill();
  (*running)->wait();
  // Once the process has been killed and waited for, its file is no longer in use and the next
  // call can delete it from ".old".
  ASSERT_FALSE(update(exe, block));
  EXPECT_FALSE(exists(previous));
}

TEST_F(SelfUpdateTest, MissingExecutableIsInstalledWithItsFolders) {
  const std::string nested = dir.file("programa/tavuro-net/tavuro-net.exe");
  ASSERT_FALSE(update(nested, publish(kNewBuild)));
  EXPECT_EQ(contentOf(nested), kNewBuild);
  // With nothing installed before, there is no old build to set aside.
  EXPECT_FALSE(exists(nested + ".old"));
  EXPECT_FALSE(exists(nested + ".new"));
  EXPECT_EQ(lines, std::vector<std::string>{"tavuro-net.exe: não encontrado, baixando"});
#ifndef _WIN32
  constexpr auto kMode0755 = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  // The modes are compared exactly: the build must be executable for everyone but writable by its
  // owner alone, and the topmost folder created on the way gets the same mode.
  EXPECT_EQ(fs::status(base::fsPath(nested)).permissions(), kMode0755);
  EXPECT_EQ(fs::status(base::fsPath(dir.file("programa"))).permissions(), kMode0755);
#endif
}

// A swap whose rename back failed leaves the only working build under ".old"; a power cut may
// leave the executable's name on an empty file. Either way ".old" goes back in place, unless it is
// empty too.
TEST_F(SelfUpdateTest, BuildLeftUnderOldIsPutBack) {
  const struct {
    const char* name;
    std::optional<std::string> installed;  // none: missing
    std::string_view kept;                 // under ".old"
    std::string_view published;
    // No value means ".old" is gone at the end. In "missing, then replaced" the old build first
    // returns to its place, differs from the published one, and moves back to ".old" when the new
    // one is swapped in.
    std::optional<std::string> wantPrevious;
    // Zero when the restored build already has the published digest: putting it back is then the
    // whole repair.
    std::size_t wantRequests;
    std::string wantFirstLine;
  } cases[] = {
      {"missing, still current", std::nullopt, kOldBuild, kOldBuild, std::nullopt, 0,
       "tavuro-net.exe: faltava; a versão anterior voltou ao lugar"},
      {"missing, then replaced", std::nullopt, kOldBuild, kNewBuild, std::string(kOldBuild), 1,
       "tavuro-net.exe: faltava; a versão anterior voltou ao lugar"},
      {"empty, still current", "", kOldBuild, kOldBuild, std::nullopt, 0,
       "tavuro-net.exe: estava vazio; a versão anterior voltou ao lugar"},
      {"empty, then replaced", "", kOldBuild, kNewBuild, std::string(kOldBuild), 1,
       "tavuro-net.exe: estava vazio; a versão anterior voltou ao lugar"},
      {"empty, with an empty old one", "", "", kNewBuild, std::string(), 1,
       "tavuro-net.exe: versão nova publicada, baixando"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    // The server's log grows over all the cases, so each one counts only the requests added since
    // it began.
    const auto requestsBefore = server->requests().size();
    std::error_code ignored;
    // The previous case leaves a build here, which would spoil the cases that start with the
    // executable missing.
    fs::remove(base::fsPath(exe), ignored);
    if (c.installed) dir.write("tavuro-net.exe", *c.installed);
    dir.write("tavuro-net.exe.old", c.kept);
    ASSERT_FALSE(update(exe, publish(c.published)));
    EXPECT_EQ(contentOf(exe), c.published);
    EXPECT_EQ(contentOf(previous), c.wantPrevious);
    EXPECT_EQ(server->requests().size() - requestsBefore, c.wantRequests);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.wantFirstLine);
  }
}

#ifdef _WIN32
// Under Wine a Unix link cannot be removed through the Windows calls, which reach what it leads to:
// the update fails instead.
constexpr bool kLinksRemovable = false;
#else
// Removing a name here takes away the link itself and leaves its target alone, so the update can
// go on and succeed.
constexpr bool kLinksRemovable = true;
#endif

// A link planted at ".new" (by whoever may write the folder, or left by a crash) is removed, not
// followed: the host's bytes land only in the new build's own file.
TEST_F(SelfUpdateTest, LinkPlantedAtNewIsNotWrittenThrough) {
  const std::string victim = dir.write("victim.dll", "victim");
  const std::string planted = dir.file("planted.dll");
  const struct {
    const char* name;
    // A hard link shares the victim's data, so opening ".new" and writing to it would change
    // victim.dll with no symbolic link to notice.
    std::string linkTarget;  // empty: a hard link to the victim
  } cases[] = {
      {"a symbolic link", victim},
      {"a link to a file not yet there", planted},
      {"a hard link", ""},
  };
  // The three links are tried both with and without an installed build, six runs in all, since
  // installing and replacing must both clear ".new" first.
  for (const bool installed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (installed ? ", replacing" : ", installing"));
      std::error_code ignored;
      fs::remove(base::fsPath(exe), ignored);
      if (installed) dir.write("tavuro-net.exe", kOldBuild);
      // Stays empty for a hard link, which is how the check after the update tells the two kinds
      // apart.
      std::optional<support::PlantedLink> link;
      if (c.linkTarget.empty()) {
        fs::create_hard_link(base::fsPath(victim), base::fsPath(fresh));
      } else {
        link.emplace(c.linkTarget, fresh);
        ASSERT_TRUE(link->made()) << link->why();
      }
      const base::Error err = update(exe, publish(kNewBuild));
      // The hard link must be removable on every platform; only symbolic links may make the update
      // fail, and then the installation has to be unchanged.
      if (kLinksRemovable || !link) {
        EXPECT_FALSE(err) << err.message();
        EXPECT_EQ(contentOf(exe), kNewBuild);
        EXPECT_FALSE(exists(fresh));
      } else {
        EXPECT_TRUE(err);
        EXPECT_EQ(contentOf(exe), installed ? std::optional<std::string>(kOldBuild) : std::nullopt);
      }
      EXPECT_EQ(contentOf(victim), "victim");
      // Writing through the link to a name not yet there would have created this file.
      EXPECT_FALSE(exists(planted));
    }
  }
}

TEST_F(SelfUpdateTest, FileSystemFailures) {
  const struct {
    const char* name;
    // Run just before the update. The cases share one folder, so each relies on the clean-up at
    // the end of the loop.
    std::function<void()> arrange;
    std::string path;
    std::string wantPrefix;
    // Shows how far the update got: the first two failures come before any download, while the
    // third comes at the swap, after one request.
    std::size_t wantRequests;
    std::optional<std::string> wantContent;  // of the path afterwards
  } cases[] = {
      {"folder of a missing executable cannot be made", [&] { dir.write("bloqueio", "a file where the folder goes"); },
       dir.file("bloqueio/tavuro-net.exe"), "mkdir ", 0, std::nullopt},
      {"installed executable cannot be read", [&] { dir.write("tavuro-net.exe/inside", "x"); }, exe,
       "não consegui ler tavuro-net.exe atual: ", 0, std::nullopt},
      {"executable cannot be moved aside",
       [&] {
         dir.write("tavuro-net.exe", kOldBuild);
         // A folder with something in it cannot be replaced by renaming a file onto it, so the old
         // build must stay where it is.
         dir.write("tavuro-net.exe.old/inside", "a folder where the old build goes");
       },
       exe, "não consegui trocar o tavuro-net: rename ", 1, std::string(kOldBuild)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto requestsBefore = server->requests().size();
    const base::Error err = update(c.path, publish(kNewBuild));
    ASSERT_TRUE(err);
    // Only the start is compared, because the rest is the system's own error text, which differs
    // between platforms.
    EXPECT_THAT(err.message(), StartsWith(c.wantPrefix));
    EXPECT_EQ(server->requests().size() - requestsBefore, c.wantRequests);
    EXPECT_EQ(contentOf(c.path), c.wantContent);
    EXPECT_FALSE(exists(c.path + ".new"));
    std::error_code code;
    // The second case leaves a folder at the executable's name, and it must be gone before the
    // third writes a file there.
    fs::remove_all(base::fsPath(c.path), code);
    fs::remove_all(base::fsPath(c.path + ".old"), code);
  }
}

#ifdef __linux__
// This thread, for the guard's life, writes only where the modes let it, as another account of
// the PC would: root's power to override them is set aside.
class WithoutOverridingModes {
 public:
  WithoutOverridingModes() {
    // On failure set_ stays false, so the destructor does not restore values that were never read.
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    // Only the effective bit is cleared. The permitted one stays, and that is what lets the
    // destructor raise the capability again.
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    set_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutOverridingModes() {
    if (set_) syscall(SYS_capset, &header_, saved_);
  }
  // A copy would restore the saved capabilities a second time, possibly while the first guard
  // should still be in force.
  WithoutOverridingModes(const WithoutOverridingModes&) = delete;
  WithoutOverridingModes& operator=(const WithoutOverridingModes&) = delete;
  // Must be checked before relying on the guard: with the capability still in effect, root could
  // write to the read-only folder and the update would succeed.
  bool set() const { return set_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the capability interface passes the sets as two 32-bit halves, hence two
  // elements.
  __user_cap_data_struct saved_[2] = {};
  bool set_ = false;
};

// An account that may start the launcher but not write its installation is told so, and whom to
// ask; the installed build (or its absence) stays.
TEST_F(SelfUpdateTest, AnInstallationThisAccountCannotWriteIsToldAsSuch) {
  const std::string folder = dir.file("programa");
  const std::string installed = dir.file("programa/tavuro-net.exe");
  for (const std::optional<std::string_view> before : {std::optional(kOldBuild), std::optional<std::string_view>()}) {
    SCOPED_TRACE(before ? "installed" : "missing");
    fs::remove_all(base::fsPath(folder));
    fs::create_directories(base::fsPath(folder));
    if (before) dir.write("programa/tavuro-net.exe", *before);
    // The folder can still be listed and entered, so the installed build is readable, but no
    // ".new" can be created in it.
    fs::permissions(base::fsPath(folder), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    base::Error err;
    {
      // The inner scope limits the lowered rights to the update; the set-up and clean-up around it
      // run with the usual ones.
      WithoutOverridingModes guard;
      ASSERT_TRUE(guard.set());
      err = update(installed, publish(kNewBuild));
    }
    // Write access has to come back before the next round, or the temporary folder's clean-up, can
    // remove what is inside.
    fs::permissions(base::fsPath(folder), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(
        err.message(),
        "esta conta de usuário não pode atualizar a instalação do Tavuro (open " + installed +
            ".new: Permission denied); peça a quem o instalou neste PC para abri-lo uma vez, que ele se atualiza");
    EXPECT_EQ(contentOf(installed), before);
  }
}
#endif

struct DownloadFault {
  const char* name;
  support::HttpRoute route;  // served where the block points
  const char* want;
};

// GoogleTest finds this by argument-dependent lookup and prints the fault's name in place of the
// raw bytes of the struct.
void PrintTo(const DownloadFault& fault, std::ostream* out) { *out << fault.name; }

class SelfUpdateFaultTest : public SelfUpdateTest,
                            public ::testing::WithParamInterface<std::tuple<DownloadFault, bool>> {};

// Whatever goes wrong with the download, the installed executable (or its absence) stays as it was
// and no ".new" is left.
TEST_P(SelfUpdateFaultTest, LeavesTheInstallationAsItWas) {
  const auto& [fault, installed] = GetParam();
  if (installed) dir.write("tavuro-net.exe", kOldBuild);
  server->route("/build", fault.route);

  // The block always names the digest of the new build, whatever the server sends. NotFound even
  // serves the right bytes, so its status alone must be enough to refuse them.
  const base::Error err = update(exe, LauncherUpdate{server->url("/build"), sha256Hex(kNewBuild)});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), fault.want);
  EXPECT_EQ(contentOf(exe), installed ? std::optional<std::string>(kOldBuild) : std::nullopt);
  EXPECT_FALSE(exists(fresh));
  EXPECT_FALSE(exists(previous));
}

// Four faults, each with and without an installed build, give eight tests. BodyCut stops after
// 1,000 of 65,536 bytes and must be reported as a cut transfer, not as a wrong digest.
INSTANTIATE_TEST_SUITE_P(
    Faults, SelfUpdateFaultTest,
    ::testing::Combine(
        ::testing::Values(
            DownloadFault{
                "DigestDiffers", {.body = "tampered build"}, "tavuro-net baixado com sha256 diferente do publicado"},
            DownloadFault{
                "NotFound", {.body = std::string(kNewBuild), .status = 404}, "HTTP 404 ao baixar o tavuro-net"},
            DownloadFault{"ServerError", {.status = 500}, "HTTP 500 ao baixar o tavuro-net"},
            DownloadFault{"BodyCut", {.body = std::string(64 * 1024, 'x'), .cutAfter = 1000}, "unexpected EOF"}),
        ::testing::Bool()),
    [](const auto& param) {
      // Gives names such as DigestDiffersInstalled. GoogleTest wants them unique and made of
      // letters, digits and underscores.
      return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) ? "Installed" : "Missing");
    });

TEST_F(SelfUpdateTest, CancelledDownloadLeavesNoNewFile) {
  dir.write("tavuro-net.exe", kOldBuild);
  // The body is held back, so the download cannot finish by itself and is still waiting when the
  // cancel arrives.
  server->route("/build", {.body = std::string(kNewBuild), .stall = support::HttpRoute::Stall::AfterHead});
  auto [ctx, cancel] = base::withCancel(base::Context::background());

  // Cancel once the download has begun writing, or after a while should it never get there.
  bool sawFresh = false;
  // Copies cancel into the thread under its own name, because capturing a structured binding
  // directly is not allowed in every C++ version. The loop gives up after 3,000 waits of 10 ms,
  // about 30 seconds, so the test cannot hang for ever.
  std::thread canceller([&, cancel = cancel] {
    for (int i = 0; i < 3000 && !sawFresh; ++i) {
      sawFresh = exists(fresh);
      if (!sawFresh) std::this_thread::sleep_for(10ms);
    }
    cancel();
  });
  const base::Error err = update(exe, LauncherUpdate{server->url("/build"), sha256Hex(kNewBuild)}, ctx);
  // Joining first makes it sound to read sawFresh, a plain bool written by the other thread.
  canceller.join();

  EXPECT_TRUE(sawFresh);
  EXPECT_TRUE(base::errors::is(err, base::ErrorKind::Canceled)) << err.message();
  EXPECT_EQ(contentOf(exe), kOldBuild);
  EXPECT_FALSE(exists(fresh));
  EXPECT_FALSE(exists(previous));
}

TEST_F(SelfUpdateTest, SizeCapAcceptsExactlyTheLimit) {
  // 128 MiB, that is 128 * 1024 * 1024 bytes.
  EXPECT_EQ(kMaxBuildBytes, 134'217'728u);
  // Several chunks' worth, so the count carries across chunks.
  constexpr std::uint64_t kCap = 200'000;
  const struct {
    std::uint64_t size;
    const char* want;  // empty: accepted
  } cases[] = {
      {kCap, ""},
      {kCap + 1, "tavuro-net publicado maior que o limite"},
      {4 * kCap, "tavuro-net publicado maior que o limite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The digest passed below is that of this very body, so size is the only ground for refusal:
    // 200,000 bytes pass, while 200,001 and 800,000 do not.
    const std::string body(c.size, 'b');
    server->serveBlob("/big", body);
    const std::string dest = dir.file("big.new");
    const base::Error err =
        downloadVerified(base::Context::background(), server->url("/big"), dest, sha256Hex(body), kCap);
    // An error that is not set has an empty message, so this one comparison covers success as
    // well.
    EXPECT_EQ(err.message(), c.want);
    if (!err) {
      EXPECT_EQ(contentOf(dest), body);
    }
  }
}

TEST(FileSHA256, LowerCaseDigestOrTheOpenError) {
  support::TempDir dir;
  const auto digest = fileSHA256(base::Context::background(), dir.write("abc", "abc"));
  ASSERT_TRUE(digest) << digest.error().message();
  // The well-known digest of "abc" is written out, so this check does not rest on the hashing
  // helper above.
  EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const auto missing = fileSHA256(base::Context::background(), dir.file("missing"));
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), StartsWith("open "));
}

}  // namespace
}  // namespace launcher
