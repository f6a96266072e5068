// tavuro-publish and Debian's minisign read each other's keys and signatures, with and without a
// password: an owner can sign with either tool. Native only (minisign is a Linux program); skipped
// when minisign is not installed (scripts/setup installs it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/format.h"
#include "check_manifest.h"
#include "key_commands.h"
#include "support/temp_dir.h"

namespace publish {
namespace {

using ::testing::HasSubstr;

constexpr const char* kMinisign = "/usr/bin/minisign";
constexpr std::string_view kPassword = "senha do dono";

// Runs a shell command in `dir`; gives its exit status.
int shell(const support::TempDir& dir, const std::string& command) {
  const int status = std::system(base::Sprintf("cd '%s' && %s >/dev/null 2>&1", dir.path(), command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

AskPassword typing(std::string_view password) {
  return [password](std::string_view) { return base::Result<std::string>(std::string(password)); };
}

TEST(MinisignInterop, KeysAndSignaturesBothWays) {
  if (!std::filesystem::exists(kMinisign)) GTEST_SKIP() << "minisign is not installed";
  struct Case {
    std::string name;
    bool password;
  } cases[] = {{"without a password", false}, {"with a password", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::TempDir dir;
    const std::string manifest = dir.write(
        "manifest.json", R"({"files": [{"path": "a", "size": 1, "sha256": ")" + std::string(64, '0') + "\"}]}");
    const std::string feed = base::Sprintf("printf '%s\\n%s\\n' | ", kPassword, kPassword);
    const std::string noPassword = c.password ? "" : " -W";

    // minisign's key: we sign with it, minisign verifies.
    ASSERT_EQ(shell(dir, (c.password ? feed : "") + kMinisign + " -G" + noPassword + " -p theirs.pub -s theirs.key"),
              0);
    const CommandResult signedByUs =
        signFiles(std::vector<std::string>{"--key", dir.file("theirs.key"), manifest}, typing(kPassword));
    ASSERT_EQ(signedByUs.status, 0) << signedByUs.err;
    EXPECT_EQ(shell(dir, std::string(kMinisign) + " -V -p theirs.pub -m manifest.json"), 0);
    if (c.password) {
      const CommandResult refused =
          signFiles(std::vector<std::string>{"--key", dir.file("theirs.key"), manifest}, typing("outra senha"));
      EXPECT_EQ(refused.status, 1);
      EXPECT_THAT(refused.err, HasSubstr("senha errada para esta chave secreta"));
    }

    // Ours: minisign signs with it, we verify, and so does minisign.
    std::vector<std::string> newKey = {"new", dir.file("ours")};
    if (!c.password) newKey.push_back("--no-password");
    const CommandResult made = newKeyPair(newKey, typing(kPassword));
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(shell(dir, (c.password ? feed : "") + kMinisign + " -S" + noPassword + " -s ours.key -m manifest.json"),
              0);
    const CommandResult checked = checkManifest(std::vector<std::string>{manifest, "--key", dir.file("ours.pub")});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(shell(dir, std::string(kMinisign) + " -V -p ours.pub -m manifest.json"), 0);

    // A trusted comment written with -t, with an expiry beside the time: read in whatever order the
    // owner gives the fields, and refused once the expiry has passed.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const struct {
      std::string fields;
      int status;
    } comments[] = {
        {base::Sprintf("timestamp:%d\\texpires:%d\\tfile:manifest.json", now - 60, now + 86'400), 0},
        {base::Sprintf("file:manifest.json\\texpires:%d\\ttimestamp:%d", now + 86'400, now - 60), 0},
        {base::Sprintf("timestamp:%d\\texpires:%d", now - 86'400, now - 60), kSignatureRefused},
    };
    for (const auto& comment : comments) {
      SCOPED_TRACE(comment.fields);
      ASSERT_EQ(shell(dir, (c.password ? feed : "") + kMinisign + " -S" + noPassword +
                               " -s ours.key -m manifest.json -t \"$(printf '" + comment.fields + "')\""),
                0);
      const CommandResult read = checkManifest(std::vector<std::string>{manifest, "--key", dir.file("ours.pub")});
      EXPECT_EQ(read.status, comment.status) << read.err;
      if (comment.status != 0) {
        EXPECT_THAT(read.err, HasSubstr("a assinatura venceu em "));
      }
    }

    // And a signature minisign refuses, we refuse too.
    dir.write("manifest.json", "{}");
    EXPECT_NE(shell(dir, std::string(kMinisign) + " -V -p ours.pub -m manifest.json"), 0);
    EXPECT_EQ(checkManifest(std::vector<std::string>{manifest, "--key", dir.file("ours.pub")}).status,
              kSignatureRefused);
  }
}

}  // namespace
}  // namespace publish
