// The file work of the client step with a manifest: recorded hashes, manifest, download base,
// synchronisation and the new record. The engine and the owner's tool run the same sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/log.h"
#include "content/sha256_hex.h"
#include "filesync/sync.h"
#include "publication/publication_trust.h"

namespace launcher {

struct ClientFilesRequest {
  std::string manifestSource;
  std::string configuredBase;  // may be empty: the manifest's own folder is used
  std::string clientDir;
  std::string stateDir;  // may be empty: nothing is cached or recorded
  bool repair = false;
  const PublicationVerifier* verifier = nullptr;  // none: the manifest is not verified
  // The configuration's client.manifestSha256: the manifest must have it and needs no signature.
  std::optional<Sha256Hex> manifestSha256 = std::nullopt;
};

inline constexpr std::string_view kClientFilesLockName = "client-files.lock";
inline constexpr std::string_view kClientFilesBusyText =
    "outra cópia do launcher já está atualizando os arquivos do jogo";

// Gives the number of files written. Holds the locks of the state folder and of the game folder
// for the whole run and fails at once with kClientFilesBusyText while another run holds either.
// The progress display is cleared (null record) once the synchronisation ends, whatever its
// outcome.
base::Result<int> updateClientFiles(const base::Context& ctx, const ClientFilesRequest& request,
                                    const base::LogFunc& logf, const ProgressFunc& onProgress);

// The step's note for the player; empty when there is nothing to say.
std::string clientFilesNote(bool repair, int written);

}  // namespace launcher
