// minisign's files as the launcher and the owner's tool read them: public keys, signatures (which
// come from the web host, whoever controls it) and secret keys. What reads must write back to a
// text that reads the same, and a refused signature always says it was the signature.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "publication/minisign.h"
#include "publication/publication_trust.h"
#include "secret_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto key = launcher::parsePublicKeyFile(text)) {
    const auto again = launcher::parsePublicKeyFile(launcher::publicKeyFile(*key));
    FUZZ_CHECK(again && *again == *key);
  }
  if (const auto signature = launcher::parseSignature(text)) {
    const auto again = launcher::parseSignature(launcher::signatureFile(*signature, "x"));
    FUZZ_CHECK(again && again->prehashed == signature->prehashed && again->keyId == signature->keyId &&
               again->signature == signature->signature && again->trustedComment == signature->trustedComment &&
               again->globalSignature == signature->globalSignature);
    // By a key of the id it names, so the check gets past the id to the curve.
    (void)launcher::verifySignature(launcher::PublicKey{signature->keyId, {}}, text, *signature);
    // Its times, read from the trusted comment before any key has vouched for it (check-config).
    (void)launcher::checkExpiry(signature->trustedComment, std::chrono::system_clock::now());
  }
  // The same text as a signature of itself, through everything the launcher does with one.
  const launcher::PublicationVerifier verifier({}, "");
  const auto checked = verifier.check(launcher::Publication::PublicationConfig, text, text);
  FUZZ_CHECK(checked || base::errors::as<launcher::signatureError>(checked.error()));
  (void)publish::parseSecretKeyFile(text);
  return 0;
}
