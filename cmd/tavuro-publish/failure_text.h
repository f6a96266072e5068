// How the tool words a failure that may come from fetching something.
#pragma once

#include <string>

#include "base/errors.h"

namespace publish {

// The error's text; a failed secure connection is led by the launcher's words for it, which name
// the host and the fault where the platform tells it:
//   o certificado HTTPS de exemplo.org é de outro endereço (tls: failed to verify certificate: ...)
std::string failureText(const base::Error& err);

}  // namespace publish
