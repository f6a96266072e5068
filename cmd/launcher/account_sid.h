// The Windows account that asks for an installation, named by its SID (security identifier). The
// dialogue's copy reads its own from its token and hands it, as text, to the elevated copy, which
// may run as another account (an administrator who typed their password at the prompt) and opens
// the installation folder to the player's account alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace launchercmd {

struct SidFree {
  void operator()(void* sid) const;
};
// A SID (PSID) as the system allocated it.
using OwnedSid = std::unique_ptr<void, SidFree>;

// The SID of the account this process runs as, as text ("S-1-5-21-...").
base::Result<std::string> currentUserSid();

// The SID that text names, when it is a SID's own text ("S-1-...", not an alias such as "BU")
// and names a user account: groups and well-known SIDs (Users, Everyone, Authenticated Users,
// SYSTEM, ...) and SIDs the system does not know are refused.
base::Result<OwnedSid> parseUserSid(std::string_view text);

}  // namespace launchercmd
