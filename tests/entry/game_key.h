// The game's registry key in the test prefix, read and prepared the way a player's Windows would
// hold it, and removed before and after each test that touches it.
#pragma once

#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace launchercmd::testing {

struct RegValue {
  DWORD type = REG_NONE;
  std::wstring text;  // REG_SZ and REG_EXPAND_SZ only
};

inline std::wstring gameSubkey(const std::wstring& subkey) {
  return subkey.empty() ? L"SOFTWARE\\Morsil\\Tavuro_JP" : L"SOFTWARE\\Morsil\\Tavuro_JP\\" + subkey;
}

// The value in the 32-bit view, where the game reads it; nothing when it or its key is missing.
inline std::optional<RegValue> readGameValue(const std::wstring& subkey, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, gameSubkey(subkey).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  wchar_t data[1024] = {};
  DWORD size = sizeof data - sizeof(wchar_t);
  RegValue value;
  const LSTATUS status =
      RegQueryValueExW(key, name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) value.text = data;
  return value;
}

inline void setGameValue(const std::wstring& subkey, const std::wstring& name, DWORD type, const void* data,
                         DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, gameSubkey(subkey).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void setGameString(const std::wstring& subkey, const std::wstring& name, const std::wstring& text) {
  setGameValue(subkey, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

inline void deleteGameKey() {
  HKEY morsil = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Morsil", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &morsil) !=
      ERROR_SUCCESS) {
    return;
  }
  RegDeleteTreeW(morsil, L"Tavuro_JP");
  RegCloseKey(morsil);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Morsil", KEY_WOW64_32KEY, 0);  // only when now empty
}

// Every test starts without the key and leaves none behind.
class GameKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { deleteGameKey(); }
  void TearDown() override { deleteGameKey(); }
};

}  // namespace launchercmd::testing
