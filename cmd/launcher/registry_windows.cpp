/*
 * Checks and writes the game's key in HKEY_LOCAL_MACHINE. ensureRegistry stops at the first step
 * that is enough: the folder is already named, the write succeeds with the rights at hand, or an
 * elevated copy is started, whose -set-registry branch in main calls writeRegistry itself. The
 * waiting process learns of the outcome only through the registry, where Install_Dir, written
 * last, marks the work as complete. Every open and create passes kView, so that reads and writes
 * meet in the same view.
 */
#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/format.h"
#include "base/paths.h"
#include "elevation.h"
#include "registry.h"

namespace launchercmd {

using sys::detail::narrow;
using sys::detail::systemErrorText;
using sys::detail::widen;

namespace {

// The game is a 32-bit program: on 64-bit Windows its key lies under WOW6432Node.
constexpr REGSAM kView = KEY_WOW64_32KEY;

// Owns one open handle and closes it on every return path. Use out() for a single open call: a
// second one would overwrite the first handle without closing it.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_ != nullptr) RegCloseKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &handle_; }
  HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

std::wstring subkeyPath(std::wstring_view subkey) {
  std::wstring path(kGameKey);
  if (!subkey.empty()) {
    path += L'\\';
    path += subkey;
  }
  return path;
}

// A REG_SZ (or REG_EXPAND_SZ, left unexpanded) value; nothing when it is missing or of another type.
std::optional<std::wstring> readString(HKEY key, const std::wstring& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // The size is in bytes and the stored text may lack its terminator, so one character is added:
  // 14 bytes give 7 + 1 = 8.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  // Another process may change the value between the two queries, so the type is tested again; a
  // text that has outgrown the buffer fails here and reads as missing.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  // Cut to what was really read, then freed of trailing nulls, which would otherwise spoil the
  // comparison in registryOK.
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

base::Error writeString(HKEY key, const std::wstring& keyPath, const std::wstring& name, std::wstring_view value) {
  const std::wstring data(value);
  // Counted in bytes with the terminator: "800" takes (3 + 1) * 2 = 8.
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (status != ERROR_SUCCESS) {
    return base::Errorf("write HKLM\\%s\\%s: %s", narrow(keyPath), narrow(name),
                        systemErrorText(static_cast<DWORD>(status)));
  }
  return {};
}

base::Error writeDefaults(const RegistrySubkey& subkey) {
  const std::wstring path = subkeyPath(subkey.path);
  Key key;
  // Opens the key if it is already there, so a repeated run fills only the gaps. readString needs
  // the query right, writeString the set right.
  const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE | kView, nullptr, key.out(), nullptr);
  if (status != ERROR_SUCCESS)
    return base::Errorf("create HKLM\\%s: %s", narrow(path), systemErrorText(static_cast<DWORD>(status)));
  for (const RegistryDefault& value : subkey.values) {
    const std::wstring name(value.name);
    if (readString(key.get(), name)) continue;
    if (base::Error err = writeString(key.get(), path, name, value.value)) return err;
  }
  return {};
}

}  // namespace

bool registryOK(std::string_view folder) {
  Key key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::wstring(kGameKey).c_str(), 0, KEY_QUERY_VALUE | kView, key.out()) !=
      ERROR_SUCCESS) {
    return false;
  }
  const auto installDir = readString(key.get(), L"Install_Dir");
  return installDir && sameDir(narrow(*installDir), folder);
}

base::Error writeRegistry(std::string_view folder) {
  for (const RegistrySubkey& subkey : registryDefaults()) {
    if (base::Error err = writeDefaults(subkey)) return err;
  }
  const std::wstring path(kGameKey);
  Key key;
  // Opening is enough, because writeDefaults has created the key by now.
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | kView, key.out());
  if (status != ERROR_SUCCESS)
    return base::Errorf("open HKLM\\%s: %s", narrow(path), systemErrorText(static_cast<DWORD>(status)));
  return writeString(key.get(), path, L"Install_Dir", widen(base::cleanWindowsPath(folder)));
}

void ensureRegistry(const std::string& exe, std::string_view folder) {
  if (registryOK(folder)) return;
  // A base::Error tests true when it holds a failure, so this returns when the write succeeded.
  if (!writeRegistry(folder)) return;
  awaitElevatedRegistry(exe, folder);
}

void awaitElevatedRegistry(const std::string& exe, std::string_view folder) {
  if (!startElevated(exe, elevatedParameters("-set-registry", folder))) return;
  // The elevated copy's exit code is not ours to read; the key itself says when it is done.
  for (int poll = 0; poll < 120; ++poll) {
    // Looked at before each sleep, so a key that is already right costs no wait; 120 sleeps of 500
    // ms make up the minute.
    if (registryOK(folder)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace launchercmd
