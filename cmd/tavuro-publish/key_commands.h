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

// sign --key SECRET_KEY [--valid LENGTH] FILE...: writes FILE.minisig beside each file, with the
// signing time and, unless LENGTH is "never", the expiry in the trusted comment. A configuration
// whose manifest is a local file gets that file's SHA-256 as client.manifestSha256 first. Status
// 0 all signed, 1 failed, 2 wrong usage.
CommandResult signFiles(std::span<const std::string> args, const AskPassword& askPassword);

// Long enough that an owner who signs anew every month may miss a month or two before players
// are refused (check-config warns two weeks ahead), and no longer than a Tailscale auth key lives
// (90 days at most): a publication that outlived its key could not join the network anyway.
inline constexpr std::string_view kDefaultValidity = "90d";

// The exit status of check-config and check-manifest when --key refuses the signature.
inline constexpr int kSignatureRefused = 6;

// A public key file given with --key (minisign's .pub, or the base64 line alone).
base::Result<launcher::PublicKey> loadPublicKey(const std::string& path);

// Typed on the terminal without echo; from the next line of standard input when that is not a
// terminal, as minisign does.
base::Result<std::string> askPasswordOnConsole(std::string_view prompt);

}  // namespace publish
