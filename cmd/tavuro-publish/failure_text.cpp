/*
 * Puts the launcher's wording before a TLS error, with the raw error in parentheses; others keep
 * their message.
 */
#include "failure_text.h"

#include "base/format.h"
#include "publication/tls_texts.h"
#include "sys/http.h"

namespace publish {

std::string failureText(const base::Error& err) {
  if (const auto* tls = base::errors::as<sys::TlsError>(err)) {
    return base::Sprintf("%s (%v)", launcher::secureFaultText(*tls), err);
  }
  return err.message();
}

}  // namespace publish
