// The game's registry key, written into the real registry of the test prefix (32-bit view).
#include "game_key.h"  // first: sets up <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "registry.h"
#include "support/child_output.h"
#include "support/temp_dir.h"

namespace launchercmd {
namespace {

using testing::GameKeyTest;
using testing::readGameValue;
using testing::setGameString;
using testing::setGameValue;

std::wstring stringAt(const std::wstring& subkey, const std::wstring& name) {
  const auto value = readGameValue(subkey, name);
  if (!value) return L"<sem valor>";
  if (value->type != REG_SZ) return L"<tipo " + std::to_wstring(value->type) + L">";
  return value->text;
}

std::size_t countDefaults() {
  std::size_t count = 0;
  for (const RegistrySubkey& subkey : registryDefaults()) count += subkey.values.size();
  return count;
}

void expectEveryDefault() {
  for (const RegistrySubkey& subkey : registryDefaults()) {
    for (const RegistryDefault& value : subkey.values) {
      EXPECT_EQ(stringAt(std::wstring(subkey.path), std::wstring(value.name)), value.value)
          << sys::detail::narrow(subkey.path) << "\\" << sys::detail::narrow(value.name);
    }
  }
}

using RegistryWrite = GameKeyTest;

TEST_F(RegistryWrite, EveryDefaultThenTheCleanedFolder) {
  ASSERT_FALSE(writeRegistry("C:\\Jogos\\.\\Tavuro\\"));
  EXPECT_EQ(countDefaults(), 79u);
  expectEveryDefault();
  // A few straight from the game's installer, so that a slip in the table shows.
  EXPECT_EQ(stringAt(L"", L"Launcher Version"), L"v5.01");
  EXPECT_EQ(stringAt(L"", L"IntegratedPak"), L"Kelvaran800j+.pak");
  EXPECT_EQ(stringAt(L"Option", L"vGamma"), L"1.3");
  EXPECT_EQ(stringAt(L"Option", L"aMssFreq"), L"44100");
  EXPECT_EQ(stringAt(L"Option", L"gFullyProportionalPowerGaugeSize"), L"1");
  EXPECT_EQ(stringAt(L"Option", L"mMacro8"), L"Tavuro!");
  EXPECT_EQ(stringAt(L"Option\\Mip", L"vMipCreateFilter"), L"2");
  EXPECT_EQ(stringAt(L"", L"Install_Dir"), L"C:\\Jogos\\Tavuro");
}

TEST_F(RegistryWrite, KeepsThePlayersStringsAndMendsTheRest) {
  setGameString(L"Option", L"vScreenWidth", L"1024");
  setGameString(L"Option", L"mMacro1", L"");  // an empty text is still the player's
  const DWORD number = 2;
  setGameValue(L"Option", L"vGamma", REG_DWORD, &number, sizeof number);
  setGameString(L"", L"Install_Dir", L"D:\\Outro");

  ASSERT_FALSE(writeRegistry("C:\\Jogos\\Tavuro"));
  EXPECT_EQ(stringAt(L"Option", L"vScreenWidth"), L"1024");
  EXPECT_EQ(stringAt(L"Option", L"mMacro1"), L"");
  EXPECT_EQ(stringAt(L"Option", L"vGamma"), L"1.3");
  EXPECT_EQ(stringAt(L"Option", L"vScreenHeight"), L"600");
  EXPECT_EQ(stringAt(L"", L"Install_Dir"), L"C:\\Jogos\\Tavuro");  // always rewritten
}

TEST_F(RegistryWrite, InstallDirNamesTheFolder) {
  EXPECT_FALSE(registryOK("C:\\Games\\Tavuro"));  // no key at all
  struct Case {
    std::wstring saved;
    std::string folder;
    bool same;
  };
  const std::vector<Case> cases = {
      {L"C:\\Games\\Tavuro\\ ", "c:\\games\\tavuro", true},
      {L"C:\\Jogos\\Ação", " c:\\jogos\\AÇÃO\\.\\", true},
      {L"C:\\Games\\Tavuro", "C:\\Games\\Tavuro2", false},
      {L"", "C:\\Games\\Tavuro", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    setGameString(L"", L"Install_Dir", c.saved);
    EXPECT_EQ(registryOK(c.folder), c.same);
  }
  const DWORD number = 1;
  setGameValue(L"", L"Install_Dir", REG_DWORD, &number, sizeof number);
  EXPECT_FALSE(registryOK("1"));
}

// With the folder already named nothing is written, not even a missing default; another folder
// gets the defaults and the folder. The registry of the test prefix is writable, so no elevation.
TEST_F(RegistryWrite, EnsureWritesOnlyForAnotherFolder) {
  setGameString(L"", L"Install_Dir", L"C:\\Games\\Tavuro\\ ");
  ensureRegistry(TAVURO_LAUNCHER_EXE, "c:\\games\\tavuro");
  EXPECT_FALSE(readGameValue(L"Option", L"vGamma"));
  EXPECT_EQ(stringAt(L"", L"Install_Dir"), L"C:\\Games\\Tavuro\\ ");

  ensureRegistry(TAVURO_LAUNCHER_EXE, "D:\\Outra\\");
  expectEveryDefault();
  EXPECT_EQ(stringAt(L"", L"Install_Dir"), L"D:\\Outra");
}

// The elevated copy is the built launcher, started through the shell's "runas" (Wine runs it
// without a prompt) or directly as the installer does; neither opens a log or a window.
TEST_F(RegistryWrite, TheElevatedCopyWritesTheKey) {
  support::TempDir dir;
  const std::string exe = dir.file("launcher.exe");
  std::filesystem::copy_file(base::fsPath(TAVURO_LAUNCHER_EXE), base::fsPath(exe));

  // The trailing backslash must not swallow the closing quote on the way.
  awaitElevatedRegistry(exe, "C:\\Jogos\\Elevado\\");
  EXPECT_EQ(stringAt(L"", L"Install_Dir"), L"C:\\Jogos\\Elevado");
  expectEveryDefault();

  setGameString(L"Option", L"vScreenWidth", L"1280");
  sys::ProcessOptions options;
  options.exe = exe;
  options.args = {"-set-registry", "C:\\Jogos\\Outra\\"};
  EXPECT_EQ(support::runChild(options).status, 0);
  EXPECT_EQ(stringAt(L"", L"Install_Dir"), L"C:\\Jogos\\Outra");
  EXPECT_EQ(stringAt(L"Option", L"vScreenWidth"), L"1280");
  EXPECT_FALSE(std::filesystem::exists(base::fsPath(dir.file("launcher.log"))));

  // With both switches the registry wins and nothing is installed.
  options.args = {"-set-registry", "C:\\Jogos\\Terceira", "-install-to", dir.file("Tavuro")};
  EXPECT_EQ(support::runChild(options).status, 0);
  EXPECT_EQ(stringAt(L"", L"Install_Dir"), L"C:\\Jogos\\Terceira");
  EXPECT_FALSE(std::filesystem::exists(base::fsPath(dir.file("Tavuro"))));
}

}  // namespace
}  // namespace launchercmd
