// The configuration fetched over HTTPS from nginx, as the player's first step does: with a good
// certificate from an authority trusted for this run only, and with each certificate fault, which
// must reach the player as its own text with the masked detail beside it. Run by
// tls_faults_test.sh, which makes the certificates, starts the servers and names their ports in
// TAVURO_TEST_TLS_* variables; TAVURO_TEST_TLS_PLATFORM says which column of the table holds
// (Wine's WinHTTP tells less than Windows's).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/context.h"
#include "launcher/launcher.h"
#include "publication/config.h"
#include "sys/http.h"

namespace launcher {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string url(const char* host, const char* portVariable) {
  const std::string port = env(portVariable);
  EXPECT_FALSE(port.empty()) << portVariable << " unset: run this test through tls_faults_test.sh";
  return std::string("https://") + host + ":" + port + "/tavuro.json";
}

void ignoreLog(std::string_view) {}

const char* faultName(sys::TlsFault fault) {
  switch (fault) {
    case sys::TlsFault::TlsUntrusted:
      return "untrusted";
    case sys::TlsFault::TlsExpired:
      return "expired";
    case sys::TlsFault::TlsWrongHost:
      return "wrong host";
    case sys::TlsFault::TlsRevoked:
      return "revoked";
    case sys::TlsFault::TlsNotTls:
      return "not TLS";
    case sys::TlsFault::TlsOther:
      return "other";
  }
  return "?";
}

bool underWine() { return env("TAVURO_TEST_TLS_PLATFORM") == "wine"; }

TEST(TlsTest, TrustedAuthorityServesTheConfiguration) {
  const auto loaded = loadConfig(base::Context::background(), url("localhost", "TAVURO_TEST_TLS_GOOD"), "", ignoreLog);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->config.Server.TailscaleIP, "100.64.0.1");
  EXPECT_FALSE(loaded->fromCache);
}

// The certificate names 127.0.0.1 too. Wine's WinHTTP (8.0) fails the handshake with an address
// in place of a host name all the same, with its generic channel error.
TEST(TlsTest, CertificateForAnAddress) {
  const auto loaded = loadConfig(base::Context::background(), url("127.0.0.1", "TAVURO_TEST_TLS_GOOD"), "", ignoreLog);
  if (!underWine()) {
    ASSERT_TRUE(loaded) << loaded.error().message();
    return;
  }
  ASSERT_FALSE(loaded);
  std::cout << "127.0.0.1 under Wine: " << loaded.error().message() << "\n";
  const auto* tls = base::errors::as<sys::TlsError>(loaded.error());
  ASSERT_NE(tls, nullptr) << loaded.error().message();
  EXPECT_EQ(tls->fault, sys::TlsFault::TlsOther);
}

TEST(TlsTest, CertificateFaultsReachThePlayer) {
  const bool wine = underWine();
  const std::string lead = "Não consegui obter a configuração do servidor: ";
  struct Expected {
    sys::TlsFault fault;
    std::string message;
    std::string detailPiece;
  };
  const std::string untrusted =
      lead + "o certificado HTTPS de localhost não é de uma autoridade confiável. Avise o dono do servidor.";
  const std::string expired = lead +
                              "o certificado HTTPS de localhost está fora do prazo de validade (vencido ou ainda não "
                              "válido). Confira a data e a "
                              "hora deste aparelho; se estiverem certas, avise o dono do servidor.";
  const std::string wrongHost =
      lead + "o certificado HTTPS de localhost é de outro endereço. Avise o dono do servidor.";
  const std::string notTls =
      lead + "localhost não respondeu em HTTPS (respondeu sem criptografia nessa porta). Avise o dono do servidor.";
  const std::string failed = lead +
                             "a conexão segura (HTTPS) com localhost falhou. Verifique a internet e a data e a hora "
                             "deste aparelho; se persistir, avise o dono do servidor.";
  const struct {
    const char* name;
    const char* portVariable;
    Expected linux;
    // What Wine's WinHTTP (8.0) gives: every fault ends in its generic channel error 12157,
    // without the secure-failure flags that Windows's hands to the status callback. Its own trace
    // (WINEDEBUG=warn+winhttp) shows it found the fault (12037 dates, 12038 name, 12045
    // authority) and dropped it on the way out.
    Expected wine;
  } cases[] = {
      {"expired",
       "TAVURO_TEST_TLS_EXPIRED",
       {sys::TlsFault::TlsExpired, expired, "certificate has expired"},
       {sys::TlsFault::TlsOther, failed, "(WinHTTP error 12157)"}},
      {"wrong host name",
       "TAVURO_TEST_TLS_WRONG_HOST",
       {sys::TlsFault::TlsWrongHost, wrongHost, "no alternative certificate subject name matches"},
       {sys::TlsFault::TlsOther, failed, "(WinHTTP error 12157)"}},
      {"self-signed",
       "TAVURO_TEST_TLS_SELF_SIGNED",
       {sys::TlsFault::TlsUntrusted, untrusted, "self-signed certificate"},
       {sys::TlsFault::TlsOther, failed, "(WinHTTP error 12157)"}},
      {"plain HTTP on the HTTPS port",
       "TAVURO_TEST_TLS_PLAIN",
       {sys::TlsFault::TlsNotTls, notTls, "wrong version number"},
       {sys::TlsFault::TlsOther, failed, "(WinHTTP error 12157)"}},
  };
  for (const auto& c : cases) {
    const Expected& want = wine ? c.wine : c.linux;
    const std::string source = url("localhost", c.portVariable);
    const auto loaded = loadConfig(base::Context::background(), source, "", ignoreLog);
    ASSERT_FALSE(loaded) << c.name;
    const auto* tls = base::errors::as<sys::TlsError>(loaded.error());
    ASSERT_NE(tls, nullptr) << c.name << ": " << loaded.error().message();
    const auto [message, detail] = Launcher::describe(Step::StepConfig, loaded.error(), Options{});
    std::cout << c.name << ": fault " << faultName(tls->fault) << ", detail \"" << detail << "\"\n";
    EXPECT_EQ(faultName(tls->fault), std::string(faultName(want.fault))) << c.name;
    EXPECT_EQ(tls->host, "localhost") << c.name;
    EXPECT_EQ(message, want.message) << c.name;
    EXPECT_NE(detail.find(want.detailPiece), std::string::npos) << c.name << ": " << detail;
    EXPECT_EQ(detail.find(source), std::string::npos) << c.name << ": the detail repeats the address";
  }
}

}  // namespace
}  // namespace launcher
