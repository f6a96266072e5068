/*
 * Turns a classified TLS failure into one Portuguese message for the player, naming the host and
 * pointing to the server's owner, after the player's own checks where the device's clock or
 * connection may be at fault.
 */
#include "launcher/tls_texts.h"

#include "base/format.h"

namespace launcher {

std::string secureFailureMessage(std::string_view lead, const sys::TlsError& tls) {
  // There is no default case, so a new TlsFault value needs its own text here; otherwise this is
  // still null when it is used as the format.
  const char* why = nullptr;
  switch (tls.fault) {
    case sys::TlsFault::TlsUntrusted:
      why = "o certificado HTTPS de %s não é de uma autoridade confiável. Avise o dono do servidor.";
      break;
    case sys::TlsFault::TlsExpired:
      // A clock set years off makes a good certificate look expired too.
      why =
          "o certificado HTTPS de %s está fora do prazo de validade (vencido ou ainda não válido). Confira a data e a "
          "hora deste aparelho; se estiverem certas, avise o dono do servidor.";
      break;
    case sys::TlsFault::TlsWrongHost:
      why = "o certificado HTTPS de %s é de outro endereço. Avise o dono do servidor.";
      break;
    case sys::TlsFault::TlsRevoked:
      why = "o certificado HTTPS de %s foi revogado. Avise o dono do servidor.";
      break;
    case sys::TlsFault::TlsNotTls:
      why = "%s não respondeu em HTTPS (respondeu sem criptografia nessa porta). Avise o dono do servidor.";
      break;
    case sys::TlsFault::TlsOther:
      why =
          "a conexão segura (HTTPS) com %s falhou. Verifique a internet e a data e a hora deste aparelho; se "
          "persistir, avise o dono do servidor.";
      break;
  }
  // Every text has exactly one %s, for the host. The lead is joined outside the format, so a
  // percent sign in it stays literal: lead "Falha" and host "srv" give "Falha: srv não respondeu
  // em HTTPS…" for TlsNotTls.
  return std::string(lead) + ": " + base::Sprintf(why, tls.host);
}

}  // namespace launcher
