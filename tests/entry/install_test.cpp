// Self-installation under Wine: the dialogue with scripted answers, the real copy, the elevated
// copy (the built launcher with -install-to), the installing account's grant, the shortcuts, the
// message box and the folder browser.
#include "game_key.h"  // first: sets up <windows.h>

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account_sid.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "install.h"
#include "registry.h"
#include "support/child_output.h"
#include "support/temp_dir.h"

namespace launchercmd {
namespace {

using namespace std::chrono_literals;
using sys::detail::narrow;
using sys::detail::widen;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::GameKeyTest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::readGameValue;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Drives an installation from the questions put to the player down to the files, registry key and
// shortcuts it leaves. In the dialogue tests a Script supplies the answers and records what was
// shown while offerInstall copies for real into temporary folders. The other tests call the steps
// directly, start the built launcher, or answer real windows from another thread. InstallTest
// points ProgramFiles at a fresh folder and clears the registry key and the shortcuts around each
// test, because those lie outside the temporary folder. Tests that use them must therefore not run
// at the same time in one prefix.
constexpr unsigned kInstallFlags = MB_YESNOCANCEL | MB_ICONQUESTION;
constexpr unsigned kShortcutFlags = MB_YESNO | MB_ICONQUESTION;
constexpr unsigned kErrorFlags = MB_OK | MB_ICONERROR;
const std::string kShortcutQuestion = "Criar atalhos do Tavuro na área de trabalho e no menu Iniciar?";
const std::string kBrowserPrompt = "Escolha a pasta onde o Tavuro será instalado";

std::string installQuestion(const std::string& folder) {
  return "Instalar o Tavuro em:\n\n" + folder + "\n\nSim: instalar aqui.\nNão: escolher outra pasta.\nCancelar: sair.";
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // The error code keeps this from throwing when part of the path is a file and not a folder, as
  // in the blocked-folder test.
  return fs::exists(base::fsPath(path), ignored);
}

// The fallback tells a missing file from an empty one. It holds no line end, which startNote
// relies on to keep waiting.
std::string bytesOf(const std::string& path) { return base::readFile(path).value_or("<sem arquivo>"); }

// The probe's note, waited for: the dialogue does not wait for the copy it starts.
std::string startNote(const std::string& folder) {
  const std::string note = base::joinPath(folder, "started.txt");
  // Tries 300 times, 100 ms apart, so about 30 seconds at most. It waits for a line end and not
  // just for the file, which may exist before its text does. After the last try the caller gets
  // whatever is there and its comparison fails.
  for (int i = 0; i < 300 && bytesOf(note).find('\n') == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
  return bytesOf(note);
}

std::string knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string text = SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) ? narrow(path) : "";
  // The shell allocates the path and the caller must free it, after a failed call too; a null
  // pointer is accepted.
  CoTaskMemFree(path);
  return text;
}

std::vector<std::string> shortcutPaths() {
  // These are the current user's own desktop and Start menu folders, outside the test's temporary
  // folder, which is why the fixture cleans them.
  return {base::joinPath(knownFolder(FOLDERID_Desktop), "Tavuro.lnk"),
          base::joinPath(knownFolder(FOLDERID_Programs), "Tavuro.lnk")};
}

struct LinkInfo {
  std::string target, workDir, icon, description;
  // Starts at -1 so that an index that was not read differs from the 0 a shortcut is expected to
  // have.
  int iconIndex = -1;
};

// The shortcut as the shell reads it back.
std::optional<LinkInfo> readLink(const std::string& path) {
  // COM has to be set up on this thread before the object is created. A repeated call with the
  // same model just returns S_FALSE.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return std::nullopt;
  }
  // Stays empty unless the file loads, so a missing shortcut comes back as nothing and not as a
  // LinkInfo with empty texts.
  std::optional<LinkInfo> info;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(widen(path).c_str(), STGM_READ))) {
      wchar_t text[MAX_PATH] = {};
      info.emplace();
      // SLGP_RAWPATH returns the target as it is stored, without expanding environment variables
      // in it.
      link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
      info->target = narrow(text);
      link->GetWorkingDirectory(text, MAX_PATH);
      info->workDir = narrow(text);
      link->GetIconLocation(text, MAX_PATH, &info->iconIndex);
      info->icon = narrow(text);
      link->GetDescription(text, MAX_PATH);
      info->description = narrow(text);
    }
    // QueryInterface added its own reference, so this interface and the link below are each
    // released once.
    file->Release();
  }
  link->Release();
  return info;
}

// Any SID, group or user, for building and reading lists.
OwnedSid parseSid(const std::string& text) {
  PSID sid = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(widen(text).c_str(), &sid)) << text;
  return OwnedSid(sid);
}

// The allowed entries of the SID in the list: their rights and their flags.
std::vector<std::pair<ACCESS_MASK, BYTE>> allowedEntries(PACL list, const std::string& sidText) {
  const auto sid = parseSid(sidText);
  std::vector<std::pair<ACCESS_MASK, BYTE>> found;
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, sid.get())) {
      found.emplace_back(allowed->Mask, allowed->Header.AceFlags);
    }
  }
  return found;
}

// _wputenv_s changes the environment of this process, which the tested functions share. An empty
// value removes the variable, and the case without ProgramFiles depends on that.
void setEnv(const wchar_t* name, const std::string& value) { _wputenv_s(name, widen(value).c_str()); }

// The player's answers, in order, and what the dialogue showed.
struct Script {
  explicit Script(std::vector<int> givenAnswers, std::string pickedFolder = "")
      : answers(std::move(givenAnswers)), picked(std::move(pickedFolder)) {}

  std::vector<int> answers;  // a box past the last answer gets IDOK
  std::string picked;        // the folder browser's answer
  RunElevated elevation = [](const std::string&, const std::string&) -> base::Result<int> {
    return base::fail(base::errors::New("elevação recusada"));  // the player declines the prompt
  };

  std::vector<std::pair<std::string, unsigned>> boxes;
  std::vector<std::string> prompts;
  std::vector<std::string> elevations;

  InstallPlayer player() {
    // The callbacks hold a pointer to this Script, so it must outlive the player and stay where it
    // is. The tests keep it in a local variable and pass the player straight to the call.
    InstallPlayer player;
    player.ask = [this](const std::string& text, unsigned flags) {
      boxes.emplace_back(text, flags);
      // The box is recorded first, so the size counts it: with one answer, the first box (size 1)
      // takes answers[0] and the second (size 2) gets IDOK. An error box thus needs no scripted
      // answer.
      return boxes.size() <= answers.size() ? answers[boxes.size() - 1] : IDOK;
    };
    player.pickFolder = [this](const std::string& prompt) {
      prompts.push_back(prompt);
      return picked;
    };
    player.elevate = [this](const std::string& exe, const std::string& parameters) {
      // Noted before the elevation runs, so a declined attempt is counted too.
      elevations.push_back(exe + " " + parameters);
      // The member is looked up at the moment of the call, which lets a test replace it after
      // building the Script.
      return elevation(exe, parameters);
    };
    return player;
  }
};

// The program folders point into a fresh folder; the key and the player's shortcuts are removed
// before and after.
class InstallTest : public GameKeyTest {
 protected:
  void SetUp() override {
    GameKeyTest::SetUp();
    removeShortcuts();
    // Only named here, not created. Tests can then see whether the installation made it.
    programFiles = dir.file("Arquivos de Programas");
    setEnv(L"ProgramFiles", programFiles);
    probe = dir.file("Downloads/tavuro.exe");
    // copy_file does not create parent folders, so Downloads has to exist first.
    fs::create_directories(base::fsPath(dir.file("Downloads")));
    // The download is called tavuro.exe, so finding launcher.exe later shows that the installed
    // copy gets its own name.
    fs::copy_file(base::fsPath(TAVURO_INSTALL_PROBE_EXE), base::fsPath(probe));
  }
  void TearDown() override {
    removeShortcuts();
    GameKeyTest::TearDown();
  }
  static void removeShortcuts() {
    // A shortcut is often not there to remove, and a failed removal must not stop the test.
    std::error_code ignored;
    for (const std::string& link : shortcutPaths()) fs::remove(base::fsPath(link), ignored);
  }

  support::TempDir dir;
  std::string programFiles;
  std::string probe;  // the downloaded launcher
};

using InstallDialogue = InstallTest;

TEST_F(InstallDialogue, EndsWithoutInstalling) {
  struct Case {
    std::string name;
    std::vector<int> answers;
    std::vector<std::string> prompts;
  };
  // Cancel ends at the first box. No opens the folder browser, whose empty answer, the Script's
  // default, means it was cancelled.
  const std::vector<Case> cases = {
      {"Cancel", {IDCANCEL}, {}},
      {"No, then the browser cancelled", {IDNO}, {kBrowserPrompt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script(c.answers);
    offerInstall(probe, script.player());
    // Exactly one box in both cases: after a cancelled browser the question is not asked again.
    EXPECT_THAT(script.boxes,
                ElementsAre(Pair(installQuestion(base::joinPath(programFiles, "Tavuro")), kInstallFlags)));
    EXPECT_EQ(script.prompts, c.prompts);
    // Asking must not create the proposed folder.
    EXPECT_FALSE(exists(programFiles));
  }

  // Without ProgramFiles the proposal is the player's own program folder.
  setEnv(L"ProgramFiles", "");
  // A folder in the test's own directory, so the proposal can be predicted.
  setEnv(L"LOCALAPPDATA", dir.file("Local"));
  Script script({IDCANCEL});
  offerInstall(probe, script.player());
  // Fatal, because the next line reads the first box.
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].first, installQuestion(base::joinPath(dir.file("Local"), "Tavuro")));
}

TEST_F(InstallDialogue, InstallsAndStartsTheCopy) {
  struct Case {
    std::string name;
    std::vector<int> answers;
    std::string picked;  // the parent chosen after No
    bool shortcuts;
  };
  // The picked folder is the parent: "D Jogos" leads to "D Jogos/Tavuro". It does not exist
  // beforehand and has a space in its name. The second answer in each case belongs to the shortcut
  // question.
  const std::vector<Case> cases = {
      {"Yes, no shortcuts", {IDYES, IDNO}, "", false},
      {"No, a picked folder, shortcuts", {IDNO, IDYES}, dir.file("D Jogos"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script(c.answers, c.picked);
    offerInstall(probe, script.player());

    const std::string folder = base::joinPath(c.picked.empty() ? programFiles : c.picked, "Tavuro");
    const std::string target = base::joinPath(folder, "launcher.exe");
    // The first question names the folder under ProgramFiles even when another is picked
    // afterwards, and the picked one is not confirmed in a further box.
    EXPECT_THAT(script.boxes, ElementsAre(Pair(installQuestion(base::joinPath(programFiles, "Tavuro")), kInstallFlags),
                                          Pair(kShortcutQuestion, kShortcutFlags)));
    EXPECT_EQ(bytesOf(target), bytesOf(probe));
    EXPECT_TRUE(fs::is_directory(base::fsPath(base::joinPath(folder, "tavuro-net"))));
    // The note holds the working folder and the argument count, so this shows the copy was started
    // in its own folder with no arguments.
    EXPECT_EQ(startNote(folder), folder + "\n0\n");
    EXPECT_THAT(script.elevations, IsEmpty());
    EXPECT_FALSE(readGameValue(L"", L"Install_Dir"));  // a writable folder needs no elevated copy
    for (const std::string& link : shortcutPaths()) {
      // Checks both directions: the shortcuts exist after Yes and are absent after No.
      EXPECT_EQ(exists(link), c.shortcuts) << link;
      if (c.shortcuts) {
        EXPECT_EQ(readLink(link).value_or(LinkInfo{}).target, target);
      }
    }
    // The fixture cleans up only around the whole test, so each round removes its own shortcuts.
    removeShortcuts();
  }
}

// The parent folder is a file, so the plain copy fails; the elevation prompt decides the rest.
TEST_F(InstallDialogue, AFailedCopyGoesThroughElevation) {
  const std::string blocked = dir.write("bloqueio", "um arquivo no caminho");
  setEnv(L"ProgramFiles", blocked);
  const std::string folder = base::joinPath(blocked, "Tavuro");
  const std::string target = base::joinPath(folder, "launcher.exe");

  // The elevated copy is told whose installation it is: the account that runs the dialogue.
  const std::string installer = currentUserSid().value_or("");
  ASSERT_THAT(installer, StartsWith("S-1-5-21-"));
  Script declined({IDYES});
  offerInstall(probe, declined.player());
  EXPECT_EQ(declined.elevations,
            std::vector<std::string>{probe + " -install-to \"" + folder + "\" -install-for " + installer});
  ASSERT_EQ(declined.boxes.size(), 2u);
  EXPECT_THAT(declined.boxes[1].first, StartsWith("Não consegui instalar em:\n" + folder + "\n\nmkdir "));
  EXPECT_EQ(declined.boxes[1].second, kErrorFlags);
  EXPECT_FALSE(exists(target));

  // The elevated copy, run here in place of the prompt, can clear the way.
  Script accepted({IDYES, IDNO});
  accepted.elevation = [&](const std::string& exe, const std::string& parameters) -> base::Result<int> {
    fs::remove(base::fsPath(blocked));
    return runInstallTo(exe, folder, parameters.substr(parameters.rfind(' ') + 1));
  };
  offerInstall(probe, accepted.player());
  EXPECT_THAT(accepted.boxes,
              ElementsAre(Pair(installQuestion(folder), kInstallFlags), Pair(kShortcutQuestion, kShortcutFlags)));
  EXPECT_EQ(bytesOf(target), bytesOf(probe));
  EXPECT_EQ(startNote(folder), folder + "\n0\n");
  EXPECT_EQ(readGameValue(L"", L"Install_Dir").value_or(testing::RegValue{}).text, widen(folder));
}

// Over an older installation whose plain copy fails ("tavuro-net" is a file): only an elevated
// copy that ended with 0 and left our very bytes counts. Otherwise the error box, and neither the
// shortcuts nor the old copy.
TEST_F(InstallDialogue, AFailedInstallationIsReportedOverAnOlderCopy) {
  const std::string folder = base::joinPath(programFiles, "Tavuro");
  const std::string target = base::joinPath(folder, "launcher.exe");
  const std::string probeBytes = bytesOf(probe);
  // The cases below cut the bytes in half and change the middle one, so the probe must not be
  // nearly empty.
  ASSERT_GT(probeBytes.size(), 2u);
  std::string otherBytes = probeBytes;
  // Flips the lowest bit of one byte in the middle, for example 0x41 to 0x40. The size stays the
  // same, so comparing sizes alone would miss it.
  otherBytes[otherBytes.size() / 2] ^= 1;
  struct Case {
    const char* what;
    RunElevated elevation;  // empty: declined
  };
  // Builds an elevation that leaves the given bytes at the target and ends with the given status.
  // The bytes are captured by value because the returned function outlives this call; the target
  // lives as long as the test.
  const auto writing = [&](std::string bytes, int status) {
    return [&target, bytes, status](const std::string&, const std::string&) -> base::Result<int> {
      EXPECT_FALSE(base::writeFile(target, bytes, kInstalledPerms));
      return status;
    };
  };
  // Each case breaks one condition: no elevated run, the right bytes with status 1, half the bytes
  // with status 0, and the full size with one byte changed.
  const Case cases[] = {
      {"elevation declined", {}},
      {"the elevated copy failed", writing(probeBytes, 1)},
      {"a copy cut short", writing(probeBytes.substr(0, probeBytes.size() / 2), 0)},
      {"a copy of the right size with other bytes", writing(otherBytes, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Rebuilds the older installation in each round, because the elevation of the round before may
    // have overwritten launcher.exe.
    fs::remove_all(base::fsPath(folder), ignored);
    dir.write("Arquivos de Programas/Tavuro/launcher.exe", "versão antiga");
    // A plain file with the router folder's name makes the mkdir fail although the folder above it
    // is writable.
    dir.write("Arquivos de Programas/Tavuro/tavuro-net", "um arquivo no caminho");
    Script script({IDYES, IDYES});
    // A case without a function keeps the Script's default, which declines.
    if (c.elevation) script.elevation = c.elevation;
    offerInstall(probe, script.player());
    // The second box has to be the error. A shortcut question in its place would mean that the
    // failed copy was taken for a good one.
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_THAT(script.boxes[1].first, StartsWith("Não consegui instalar em:\n" + folder + "\n\nmkdir "));
    EXPECT_EQ(script.boxes[1].second, kErrorFlags);
    EXPECT_EQ(script.elevations.size(), 1u);
    EXPECT_FALSE(exists(base::joinPath(folder, "started.txt")));
  }
}

TEST_F(InstallDialogue, ACopyThatCannotStartIsReported) {
  // A text file copies without trouble but cannot be run, so the failure comes after the
  // installation itself is done.
  const std::string notAProgram = dir.write("Downloads/estragado.exe", "não é um programa");
  Script script({IDYES, IDNO});
  offerInstall(notAProgram, script.player());
  const std::string folder = base::joinPath(programFiles, "Tavuro");
  // The boxes are the install question, the shortcut question and the error, which gets IDOK
  // because the two answers are used up.
  ASSERT_EQ(script.boxes.size(), 3u);
  EXPECT_THAT(script.boxes[2].first, StartsWith("Instalado em " + folder + ", mas não consegui abrir: "));
  // The text must go on after the colon, so the system's reason is really there.
  EXPECT_GT(script.boxes[2].first.size(), ("Instalado em " + folder + ", mas não consegui abrir: ").size());
  EXPECT_EQ(script.boxes[2].second, kErrorFlags);
  EXPECT_EQ(bytesOf(base::joinPath(folder, "launcher.exe")), "não é um programa");  // the installation stays
}

TEST_F(InstallTest, IntoAFolder) {
  // Over the folder the program already runs from: nothing to copy.
  const std::string installed = dir.file("Tavuro");
  const std::string self = dir.write("Tavuro/launcher.exe", "eu mesmo");
  EXPECT_FALSE(installInto(self, installed, nullptr));
  EXPECT_EQ(bytesOf(self), "eu mesmo");
  // The same folder in other letters is still the same file: copying would empty it.
  EXPECT_FALSE(installInto(base::toUpperAscii(self), base::toLowerAscii(installed), nullptr));
  EXPECT_EQ(bytesOf(self), "eu mesmo");
  EXPECT_TRUE(fs::is_directory(base::fsPath(base::joinPath(installed, "tavuro-net"))));

  EXPECT_FALSE(installInto(probe, dir.file("Novo/Tavuro"), nullptr));
  EXPECT_EQ(bytesOf(dir.file("Novo/Tavuro/launcher.exe")), bytesOf(probe));

  const std::string blocked = dir.write("arquivo", "");
  const base::Error err = installInto(probe, base::joinPath(blocked, "Tavuro"), nullptr);
  EXPECT_THAT(err.message(), StartsWith("mkdir "));
}

// The built launcher, started through "runas" with -install-to, as the dialogue does when the
// folder needs administrator rights.
TEST_F(InstallTest, TheElevatedCopyInstallsGrantsAndWritesTheKey) {
  const std::string exe = dir.file("Downloads/launcher.exe");
  fs::copy_file(base::fsPath(TAVURO_LAUNCHER_EXE), base::fsPath(exe));
  const std::string folder = base::joinPath(programFiles, "Tavuro");

  EXPECT_FALSE(elevatedInstall(exe, folder, InstallPlayer().elevate));
  EXPECT_EQ(bytesOf(base::joinPath(folder, "launcher.exe")), bytesOf(exe));
  EXPECT_TRUE(fs::is_directory(base::fsPath(base::joinPath(folder, "tavuro-net"))));
  EXPECT_FALSE(exists(dir.file("Downloads/launcher.log")));
  EXPECT_FALSE(exists(base::joinPath(folder, "launcher.log")));
  EXPECT_EQ(readGameValue(L"", L"Install_Dir").value_or(testing::RegValue{}).text, widen(folder));
  EXPECT_EQ(readGameValue(L"Option", L"vGamma").value_or(testing::RegValue{}).text, L"1.3");

  // Status 1 and nothing written, neither folder nor key, for a folder that cannot be made or an
  // installation for no user account.
  const std::string blocked = dir.write("arquivo", "");
  const std::string another = dir.file("Outra/Tavuro");
  const std::string installer = currentUserSid().value_or("");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string folder;
  } refused[] = {
      {"a folder that cannot be made",
       {"-install-to", base::joinPath(blocked, "Tavuro"), "-install-for", installer},
       base::joinPath(blocked, "Tavuro")},
      {"for the Users group", {"-install-to", another, "-install-for", "S-1-5-32-545"}, another},
      {"for nobody", {"-install-to", another}, another},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    sys::ProcessOptions options;
    options.exe = exe;
    options.args = c.args;
    EXPECT_EQ(support::runChild(options).status, 1);
    EXPECT_FALSE(exists(c.folder));
    EXPECT_EQ(readGameValue(L"", L"Install_Dir").value_or(testing::RegValue{}).text, widen(folder));
  }
}

// Any right that lets a group change the folder or what is in it.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Wine keeps no access lists on its files (it takes the Unix modes), so the list that
// grantInstaller writes is checked here rather than read back from the folder. It starts as a
// folder that an earlier build opened to the Users group.
TEST(InstallerGrant, ModifyForTheInstallingAccountAndNoWriteForUsers) {
  const std::string users = "S-1-5-32-545";
  const std::string installer = currentUserSid().value_or("");
  alignas(DWORD) BYTE buffer[512];
  auto* current = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(current, sizeof buffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(current, ACL_REVISION, FILE_GENERIC_READ, parseSid("S-1-1-0").get()));
  ASSERT_TRUE(AddAccessAllowedAce(current, ACL_REVISION, FILE_ALL_ACCESS, parseSid("S-1-5-32-544").get()));
  ASSERT_TRUE(AddAccessAllowedAceEx(current, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, 0x1301BF,
                                    parseSid(users).get()));

  const auto user = parseUserSid(installer);
  ASSERT_TRUE(user) << user.error().message();
  const PACL merged = withInstallerModify(current, user->get());
  ASSERT_NE(merged, nullptr);
  EXPECT_THAT(allowedEntries(merged, installer),
              ElementsAre(Pair(0x1301BFu, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)));
  for (const auto& [rights, flags] : allowedEntries(merged, users)) EXPECT_EQ(rights & kWriteRights, 0u) << rights;
  EXPECT_THAT(allowedEntries(merged, "S-1-1-0"), ElementsAre(Pair(FILE_GENERIC_READ, 0)));
  EXPECT_THAT(allowedEntries(merged, "S-1-5-32-544"), ElementsAre(Pair(FILE_ALL_ACCESS, 0)));
  LocalFree(merged);

  support::TempDir dir;
  grantInstaller(dir.path(), user->get());
  grantInstaller(dir.file("nao-existe"), user->get());  // silent
  EXPECT_TRUE(fs::is_directory(base::fsPath(dir.path())));
}

// The elevated copy opens the folder to the SID on its command line only when it names a user
// account.
TEST(InstallerGrant, OnlyAUserAccountsSidIsTaken) {
  const std::string installer = currentUserSid().value_or("");
  ASSERT_THAT(installer, StartsWith("S-1-5-21-"));
  const auto accepted = parseUserSid(installer);
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_TRUE(EqualSid(accepted->get(), parseSid(installer).get()));

  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"not a SID", "S-1-5-21-0-0-0-1000x"},
      {"cut short", "S-1-5-"},
      {"the Users group", "S-1-5-32-545"},
      {"the Administrators group", "S-1-5-32-544"},
      {"Everyone", "S-1-1-0"},
      {"Authenticated Users", "S-1-5-11"},
      {"SYSTEM", "S-1-5-18"},
      {"a group of this PC's accounts", installer.substr(0, installer.rfind('-')) + "-513"},
      {"the Users group by its alias", "BU"},
      {"an account by its alias", "LA"},
      {"another spelling", " " + installer},
      {"an account this PC does not know", "S-1-5-21-1-2-3-1001"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const auto parsed = parseUserSid(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), base::Sprintf("%q não é o SID de uma conta de usuário", c.text));
  }
}

TEST_F(InstallTest, ShortcutsPointAtTheInstalledCopy) {
  const std::string folder = dir.file("Tavuro");
  const std::string exe = base::joinPath(folder, "launcher.exe");
  // An empty file will do, as the shortcut only records the path and does not start it.
  dir.write("Tavuro/launcher.exe", "");

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // makeShortcuts does it for saveLink
  const std::string path = dir.file("atalho.lnk");
  // Comparing the message with an empty text makes a failure print its reason.
  ASSERT_EQ(saveLink(path, exe, folder).message(), "");
  const auto link = readLink(path);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, exe);
  EXPECT_EQ(link->workDir, folder);
  EXPECT_EQ(link->icon, exe);
  EXPECT_EQ(link->iconIndex, 0);
  EXPECT_EQ(link->description, "Tavuro");
  // The parent folder is missing, so saving fails and the message carries the system's code in
  // hexadecimal.
  EXPECT_THAT(saveLink(dir.file("sem-pasta/atalho.lnk"), exe, folder).message(), StartsWith("Save: 0x"));

  // Nothing is returned to check here, so both shortcuts are read back from the desktop and the
  // Start menu.
  makeShortcuts(exe, folder);
  for (const std::string& shortcut : shortcutPaths()) {
    SCOPED_TRACE(shortcut);
    const auto made = readLink(shortcut);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->target, exe);
    EXPECT_EQ(made->workDir, folder);
  }
}

// The dialogue's own windows on the X display: found on the thread that shows them and answered
// as a click on a button would.
HWND dialogOf(DWORD thread) {
  HWND found = nullptr;
  // The other thread may not have made its window yet, so this looks up to 200 times, 50 ms apart,
  // about 10 seconds. If none appears the result is null, which callers must check.
  for (int i = 0; i < 200 && found == nullptr; ++i) {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM out) {
          wchar_t name[16] = {};
          GetClassNameW(window, name, 16);
          // "#32770" is the system's window class for dialogs, which both the message box and the
          // folder browser use. Returning TRUE moves on to the next window and FALSE ends the
          // search.
          if (std::wstring(name) != L"#32770") return TRUE;
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found == nullptr) std::this_thread::sleep_for(50ms);
  }
  return found;
}

std::string textOf(HWND window) {
  // Holds 511 characters and the final zero; a longer text is cut.
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return narrow(text);
}

// The texts of the dialogue's controls.
std::vector<std::string> textsIn(HWND dialog) {
  std::vector<std::string> texts;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) {
        // The callback cannot capture anything, so the list travels through the LPARAM. The
        // enumeration ends before this function returns, so the pointer stays valid.
        reinterpret_cast<std::vector<std::string>*>(data)->push_back(textOf(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// The built launcher started from a download folder asks where to install instead of starting;
// Cancel ends it with nothing written.
TEST_F(InstallTest, AStartOutsideAnInstallationOffersIt) {
  // Baixados holds neither the game nor a tavuro-net folder, so the launcher does not take it for
  // an installation.
  const std::string exe = dir.file("Baixados/launcher.exe");
  fs::create_directories(base::fsPath(dir.file("Baixados")));
  fs::copy_file(base::fsPath(TAVURO_LAUNCHER_EXE), base::fsPath(exe));
  sys::ProcessOptions options;
  options.exe = exe;
  auto child = sys::Process::start(options);
  ASSERT_TRUE(child) << child.error().message();

  // Carries the process to look for and the window found, because the callback cannot capture. The
  // null handle means not found yet.
  std::pair<DWORD, HWND> search{static_cast<DWORD>((*child)->pid()), nullptr};
  // Up to 300 tries, 100 ms apart, give the new process about 30 seconds to show its question.
  for (int i = 0; i < 300 && search.second == nullptr; ++i) {
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<std::pair<DWORD, HWND>*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          // A process may also own hidden windows, so only a visible one counts as the question.
          if (owner == s->first && IsWindowVisible(window)) s->second = window;
          return s->second == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.second == nullptr) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(search.second, nullptr);
  // Wine sets ProgramFiles afresh in every process, so the child proposes the prefix's own.
  const std::string proposed = base::joinPath(knownFolder(FOLDERID_ProgramFiles), "Tavuro");
  // The dialog's buttons are among the texts too, so the question has to be one of them and not
  // the whole list.
  EXPECT_THAT(textsIn(search.second), Contains(installQuestion(proposed)));
  // Sends what a click on Cancel would. Posting returns at once and does not wait for the other
  // process.
  PostMessageW(search.second, WM_COMMAND, IDCANCEL, 0);
  // Cancelling is a normal end, so the status is 0.
  EXPECT_EQ((*child)->waitFor(60s), std::optional<int>(0));
  EXPECT_FALSE(exists(dir.file("Baixados/launcher.log")));
  EXPECT_FALSE(exists(dir.file("Baixados/tavuro-net")));
  EXPECT_FALSE(exists(proposed));
  EXPECT_FALSE(readGameValue(L"", L"Install_Dir"));
}

TEST(InstallPrompts, MessageBoxAndFolderBrowser) {
  // The box blocks its thread until it is answered, so the thread's id is handed over before it
  // opens.
  std::promise<DWORD> boxThread;
  // launch::async forces a second thread. A deferred call would not begin before get(), and the
  // wait for the thread's id would not end.
  auto answered = std::async(std::launch::async, [&] {
    boxThread.set_value(GetCurrentThreadId());
    return box("Instalar o Tavuro em:\n\nC:\\Jogos", MB_YESNOCANCEL | MB_ICONQUESTION);
  });
  const HWND question = dialogOf(boxThread.get_future().get());
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(textOf(question), "Tavuro");
  EXPECT_THAT(textsIn(question), Contains("Instalar o Tavuro em:\n\nC:\\Jogos"));
  PostMessageW(question, WM_COMMAND, IDNO, 0);
  // box returns the identifier of the pressed button, the same values a Script gives as answers.
  EXPECT_EQ(answered.get(), IDNO);

  std::promise<DWORD> browserThread;
  auto picked = std::async(std::launch::async, [&] {
    browserThread.set_value(GetCurrentThreadId());
    return pickFolder(kBrowserPrompt);
  });
  const HWND browser = dialogOf(browserThread.get_future().get());
  ASSERT_NE(browser, nullptr);
  EXPECT_THAT(textsIn(browser), Contains(kBrowserPrompt));
  PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
  // A cancelled browser gives an empty text, which the dialogue takes as a reason to stop.
  EXPECT_EQ(picked.get(), "");
}

}  // namespace
}  // namespace launchercmd
