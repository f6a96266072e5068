/*
 * Turns a failed secure connection into Portuguese text for the player. One switch pairs the kind
 * of fault with a description and advice; the short text uses the description alone, and the full
 * message wraps it between the caller's lead and the advice.
 */
#include "publication/tls_texts.h"

#include "base/format.h"

namespace launcher {

namespace {

struct FaultWords {
  // Serves as a format string whose sole argument is the host, and ends without a period because
  // secureFailureMessage adds one.
  const char* what;    // with %s for the host
  const char* advice;  // for the player
};

FaultWords wordsFor(sys::TlsFault fault) {
  constexpr const char* kTellTheOwner = "Avise o dono do servidor.";
  switch (fault) {
    case sys::TlsFault::TlsUntrusted:
      return {"o certificado HTTPS de %s não é de uma autoridade confiável", kTellTheOwner};
    case sys::TlsFault::TlsExpired:
      // A clock set years off makes a good certificate look expired too.
      return {"o certificado HTTPS de %s está fora do prazo de validade (vencido ou ainda não válido)",
              "Confira a data e a hora deste aparelho; se estiverem certas, avise o dono do servidor."};
    case sys::TlsFault::TlsWrongHost:
      return {"o certificado HTTPS de %s é de outro endereço", kTellTheOwner};
    case sys::TlsFault::TlsRevoked:
      return {"o certificado HTTPS de %s foi revogado", kTellTheOwner};
    case sys::TlsFault::TlsNotTls:
      return {"%s não respondeu em HTTPS (respondeu sem criptografia nessa porta)", kTellTheOwner};
    // Shares the general wording below with any value that no case lists.
    case sys::TlsFault::TlsOther:
      break;
  }
  return {"a conexão segura (HTTPS) com %s falhou",
          "Verifique a internet e a data e a hora deste aparelho; se persistir, avise o dono do servidor."};
}

}  // namespace

std::string secureFaultText(const sys::TlsError& tls) { return base::Sprintf(wordsFor(tls.fault).what, tls.host); }

std::string secureFailureMessage(std::string_view lead, const sys::TlsError& tls) {
  // For lead "X", host h and TlsRevoked: "X: o certificado HTTPS de h foi revogado. Avise o dono
  // do servidor."
  return std::string(lead) + ": " + secureFaultText(tls) + ". " + wordsFor(tls.fault).advice;
}

}  // namespace launcher
