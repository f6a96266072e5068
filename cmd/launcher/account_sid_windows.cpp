#include "sys/windows_text.h"  // first: sets up <windows.h>

#include <sddl.h>

#include <vector>

#include "account_sid.h"
#include "base/format.h"

namespace launchercmd {

using sys::detail::narrow;
using sys::detail::systemErrorText;
using sys::detail::widen;

namespace {

base::Result<std::string> sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) {
    return base::fail(base::Errorf("ConvertSidToStringSid: %s", systemErrorText(GetLastError())));
  }
  std::string converted = narrow(text);
  LocalFree(text);
  return converted;
}

}  // namespace

void SidFree::operator()(void* sid) const { LocalFree(sid); }

base::Result<std::string> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return base::fail(base::Errorf("OpenProcessToken: %s", systemErrorText(GetLastError())));
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool read = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!read) return base::fail(base::Errorf("GetTokenInformation: %s", systemErrorText(error)));
  return sidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

base::Result<OwnedSid> parseUserSid(std::string_view text) {
  const base::Error notAUser = base::Errorf("%q não é o SID de uma conta de usuário", text);
  PSID converted = nullptr;
  if (!ConvertStringSidToSidW(widen(text).c_str(), &converted)) return base::fail(notAUser);
  OwnedSid sid(converted);
  // The converter also takes aliases ("BU", "LA") and other spellings of a SID.
  const auto canonical = sidText(sid.get());
  if (!canonical || *canonical != text) return base::fail(notAUser);

  // An account's name has at most 256 characters, a domain's (NetBIOS) name 15.
  wchar_t name[257];
  wchar_t domain[257];
  DWORD nameSize = 257;
  DWORD domainSize = 257;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountSidW(nullptr, sid.get(), name, &nameSize, domain, &domainSize, &use) || use != SidTypeUser) {
    return base::fail(notAUser);
  }
  return sid;
}

}  // namespace launchercmd
