#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>

#include "account_sid.h"
#include "base/files.h"
#include "base/paths.h"
#include "install.h"
#include "registry.h"

namespace launchercmd {

using sys::detail::narrow;
using sys::detail::systemErrorText;
using sys::detail::widen;

namespace {

// Read, write, append, extended attributes, execute, attributes, delete, read permissions and
// synchronise: Modify, without deleting children or changing permissions or owner.
constexpr DWORD kInstallerRights = 0x1301BF;

// COM for this thread, as the shell's objects and the folder browser want it.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    // Only a successful CoInitializeEx may be balanced. That includes S_FALSE, for a thread
    // already initialised, but not the refusal when the thread has another threading model.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

// An unset variable and an empty one both give "", which lets offerInstall test for either with
// empty().
std::string envWide(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? narrow(value) : "";
}

// Starts the installed copy without arguments and leaves it running.
base::Error startDetached(const std::string& exe, std::string_view workDir) {
  std::wstring application = widen(exe);
  // The quotes keep a path with blanks, such as one under C:\Program Files, together as one
  // argument. CreateProcessW may write into this text, so it is a separate, mutable string.
  std::wstring commandLine = L"\"" + application + L"\"";
  const std::wstring dir = widen(workDir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                      &startup, &process)) {
    return base::errors::New(systemErrorText(GetLastError()));
  }
  // Closing the handles does not end the new process; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

std::string knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::string text = SUCCEEDED(result) && path != nullptr ? narrow(path) : "";
  // The path must be freed whether or not the call succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return text;
}

}  // namespace

int box(const std::string& text, unsigned flags) { return MessageBoxW(nullptr, widen(text).c_str(), L"Tavuro", flags); }

std::string pickFolder(const std::string& prompt) {
  ComApartment com;
  // Kept in a variable because the request stores only a pointer to the text, which must last
  // until the browser closes.
  const std::wstring title = widen(prompt);
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW request{};
  request.pszDisplayName = displayName;
  request.lpszTitle = title.c_str();
  request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&request);
  if (chosen == nullptr) return "";
  wchar_t path[MAX_PATH] = {};
  const bool converted = SHGetPathFromIDListW(chosen, path);
  // The item list belongs to the caller and is freed once the path has been taken from it, whether
  // or not that worked.
  CoTaskMemFree(chosen);
  return converted ? narrow(path) : "";
}

void offerInstall(const std::string& exe, const InstallPlayer& player) {
  std::string parent = envWide(L"ProgramFiles");
  if (parent.empty()) parent = envWide(L"LOCALAPPDATA");
  std::string folder = base::joinPath(parent, "Tavuro");

  switch (player.ask(
      "Instalar o Tavuro em:\n\n" + folder + "\n\nSim: instalar aqui.\nNão: escolher outra pasta.\nCancelar: sair.",
      MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      break;
    case IDNO: {
      const std::string chosen = player.pickFolder("Escolha a pasta onde o Tavuro será instalado");
      if (chosen.empty()) return;
      folder = base::joinPath(chosen, "Tavuro");
      break;
    }
    default:  // Cancel, or the box closed
      return;
  }

  const std::string target = base::joinPath(folder, "launcher.exe");
  // Whatever the elevated copy did, the player reads why the plain copy failed.
  if (base::Error err = installInto(exe, folder, nullptr); err && elevatedInstall(exe, folder, player.elevate)) {
    player.ask("Não consegui instalar em:\n" + folder + "\n\n" + err.message(), MB_OK | MB_ICONERROR);
    return;
  }

  if (player.ask("Criar atalhos do Tavuro na área de trabalho e no menu Iniciar?", MB_YESNO | MB_ICONQUESTION) ==
      IDYES) {
    makeShortcuts(target, folder);
  }
  if (base::Error err = startDetached(target, folder)) {
    player.ask("Instalado em " + folder + ", mas não consegui abrir: " + err.message(), MB_OK | MB_ICONERROR);
  }
}

int runInstallTo(const std::string& exe, std::string_view folder, std::string_view installerSid) {
  // Only our own dialogue starts this copy, and it always names its account.
  const auto installer = parseUserSid(installerSid);
  if (!installer) return 1;
  if (installInto(exe, folder, installer->get())) return 1;
  writeRegistry(folder);  // the installed copy writes it at its first start when this fails
  return 0;
}

base::Error installInto(const std::string& exe, std::string_view folder, void* installer) {
  if (base::Error err = base::makeDirs(base::joinPath(folder, "tavuro-net"), kInstalledPerms)) return err;
  if (installer != nullptr) grantInstaller(folder, installer);
  const std::string target = base::joinPath(folder, "launcher.exe");
  // Copying onto ourselves would empty the running program where the system lets it.
  if (sameDir(exe, target)) return {};  // already runs from there
  if (base::Error err = copyFile(exe, target)) return err;
  return checkCopy(exe, target);
}

base::Error elevatedInstall(const std::string& exe, std::string_view folder, const RunElevated& elevate) {
  // The elevated copy may run as another account: it needs to be told whose installation it is.
  const auto installer = currentUserSid();
  if (!installer) return installer.error();
  const auto status = elevate(exe, elevatedParameters("-install-to", folder) + " -install-for " + *installer);
  if (!status) return status.error();
  if (*status != 0) return base::Errorf("a cópia elevada terminou com %d", *status);
  return checkCopy(exe, base::joinPath(folder, "launcher.exe"));
}

void grantInstaller(std::string_view folder, void* installer) {
  std::wstring path = widen(folder);  // SetNamedSecurityInfoW takes a writable text
  PACL current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  if (PACL merged = withInstallerModify(current, installer)) {
    SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged, nullptr);
    LocalFree(merged);
  }
  LocalFree(descriptor);
}

PACL withInstallerModify(PACL current, void* installer) {
  PSID users = nullptr;
  if (!ConvertStringSidToSidW(L"S-1-5-32-545", &users)) return nullptr;
  EXPLICIT_ACCESSW access[2] = {};
  // Installing over a folder an earlier build opened to every user closes it. What the group
  // inherits from the parent (reading, under Program Files) the system keeps.
  access[0].grfAccessMode = REVOKE_ACCESS;
  access[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access[0].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  access[0].Trustee.ptstrName = static_cast<LPWSTR>(users);
  access[1].grfAccessPermissions = kInstallerRights;
  access[1].grfAccessMode = GRANT_ACCESS;
  access[1].grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  access[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access[1].Trustee.TrusteeType = TRUSTEE_IS_USER;
  access[1].Trustee.ptstrName = static_cast<LPWSTR>(installer);
  PACL merged = nullptr;
  if (SetEntriesInAclW(2, access, current, &merged) != ERROR_SUCCESS) merged = nullptr;
  LocalFree(users);
  return merged;
}

void makeShortcuts(const std::string& exe, std::string_view folder) {
  // Must outlive the saveLink calls below, which create COM objects on this thread.
  ComApartment com;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Desktop, &FOLDERID_Programs}) {
    const std::string dir = knownFolder(*id);
    // The result is dropped, so a failure on the desktop does not keep the Start menu from getting
    // its link.
    if (!dir.empty()) saveLink(base::joinPath(dir, "Tavuro.lnk"), exe, folder);
  }
}

base::Error saveLink(std::string_view path, std::string_view target, std::string_view workDir) {
  IShellLinkW* link = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link));
  if (FAILED(result) || link == nullptr)
    return base::Errorf("CoCreateInstance: 0x%x", static_cast<unsigned long>(result));
  const std::wstring exe = widen(target);
  link->SetPath(exe.c_str());
  link->SetWorkingDirectory(widen(workDir).c_str());
  link->SetIconLocation(exe.c_str(), 0);
  link->SetDescription(L"Tavuro");
  // The link is saved through its second interface. Each interface holds its own reference, so
  // both are released, and link also on the early return.
  IPersistFile* file = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(result) || file == nullptr) {
    link->Release();
    return base::errors::New("IPersistFile indisponível");
  }
  result = file->Save(widen(path).c_str(), TRUE);
  file->Release();
  link->Release();
  if (result != S_OK) return base::Errorf("Save: 0x%x", static_cast<unsigned long>(result));
  return {};
}

}  // namespace launchercmd
