// The player's words for a secure connection (HTTPS) that failed.
#pragma once

#include <string>
#include <string_view>

#include "sys/http.h"

namespace launcher {

// What went wrong, naming the host: "o certificado HTTPS de HOST não é de uma autoridade
// confiável". The owner's tool shows it too.
std::string secureFaultText(const sys::TlsError& tls);

// `lead` says what could not be fetched ("Não consegui baixar X"); the rest says why, names the
// host and tells the player who can mend it.
std::string secureFailureMessage(std::string_view lead, const sys::TlsError& tls);

}  // namespace launcher
