// check-config --deep: what the configuration points at, fetched as a launcher would fetch it, so
// one command says whether a publication will work before players see it.
#pragma once

#include <string>

#include "base/context.h"
#include "publication/config.h"
#include "publication/publication_trust.h"

namespace publish {

struct DeepReport {
  std::string out;  // one line per check that passed
  std::string err;  // one line per problem, and warnings
  bool failed = false;
};

// The manifest (fetched and validated, against client.manifestSha256 when the configuration has
// it, else its signature checked with a verifier), one byte range
// of one client file, the chunk index of the largest file that has one, and the launcher and
// router builds against their published SHA-256.
DeepReport deepCheck(const base::Context& ctx, const launcher::Config& config,
                     const launcher::PublicationVerifier* verifier = nullptr);

}  // namespace publish
