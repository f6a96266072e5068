// The owner's signing key: `key new` makes a key pair in minisign's formats and `sign` signs the
// published files with it, each FILE.minisig beside its file.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "output.h"
#include "publication/minisign.h"

namespace publish {

// Asks for a password with the given prompt.
using AskPassword = std::function<base::Result<std::string>(std::string_view prompt)>;

// key new PREFIX [--no-password]: writes PREFIX.key (owner-only) and PREFIX.pub, never over an
// existing one. Status 0 made, 1 failed, 2 wrong usage.
CommandResult newKeyPair(std::span<const std::string> args, const AskPassword& askPassword);

// sign --key SECRET_KEY FILE...: writes FILE.minisig beside each file, with the signing time in
// the trusted comment. Status 0 all signed, 1 failed, 2 wrong usage.
CommandResult signFiles(std::span<const std::string> args, const AskPassword& askPassword);

// The exit status of check-config and check-manifest when --key refuses the signature.
inline constexpr int kSignatureRefused = 6;

// A public key file given with --key (minisign's .pub, or the base64 line alone).
base::Result<launcher::PublicKey> loadPublicKey(const std::string& path);

// Typed on the terminal without echo; from the next line of standard input when that is not a
// terminal, as minisign does.
base::Result<std::string> askPasswordOnConsole(std::string_view prompt);

}  // namespace publish
