// The owner's tool against nginx over TLS with each certificate fault: what check-manifest says
// names the host and, where the platform tells it, the fault, in the launcher's words, before the
// technical detail. Run by tests/launcher/tls_faults_test.sh, which starts the servers and names
// their ports in TAVURO_TEST_TLS_* variables; TAVURO_TEST_TLS_PLATFORM says which column holds
// (Wine's WinHTTP gives one generic error for every fault).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "check_manifest.h"

namespace publish {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(PublishTlsTest, CheckManifestNamesTheHostAndTheFault) {
  const bool wine = env("TAVURO_TEST_TLS_PLATFORM") == "wine";
  const std::string failed = "a conexão segura (HTTPS) com localhost falhou";
  const struct {
    const char* portVariable;
    std::string linux;
    std::string wine;
  } cases[] = {
      {"TAVURO_TEST_TLS_EXPIRED",
       "o certificado HTTPS de localhost está fora do prazo de validade (vencido ou ainda não válido)", failed},
      {"TAVURO_TEST_TLS_WRONG_HOST", "o certificado HTTPS de localhost é de outro endereço", failed},
      {"TAVURO_TEST_TLS_SELF_SIGNED", "o certificado HTTPS de localhost não é de uma autoridade confiável", failed},
      {"TAVURO_TEST_TLS_PLAIN", "localhost não respondeu em HTTPS (respondeu sem criptografia nessa porta)", failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portVariable);
    const std::string port = env(c.portVariable);
    ASSERT_FALSE(port.empty()) << "run this test through tls_faults_test.sh";
    const std::vector<std::string> args{"https://localhost:" + port + "/tavuro.json"};
    const CommandResult result = checkManifest(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string& lead = wine ? c.wine : c.linux;
    EXPECT_TRUE(result.err.starts_with(lead + " (")) << result.err;
    EXPECT_TRUE(result.err.ends_with(")\n")) << result.err;
  }
}

}  // namespace
}  // namespace publish
