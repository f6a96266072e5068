// Adds a certificate authority to the local machine's Root store, or takes it out again, as a
// Windows administrator would: the tests trust their throw-away authority in the test Wine prefix
// only, and only while they run.
//
//   tavuro_trust_root add|remove CERTIFICATE.der
#include <windows.h>  // first: wincrypt.h needs its types

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "tavuro_trust_root: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string action = argc == 3 ? argv[1] : "";
  if (action != "add" && action != "remove") {
    std::fprintf(stderr, "usage: tavuro_trust_root add|remove CERTIFICATE.der\n");
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  const std::vector<BYTE> der{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (der.empty()) return fail("cannot read the certificate");

  // The registry's part of the store: under Wine (8) a removal through the whole system store
  // reports success and leaves the certificate in the registry.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return fail("cannot open the Root store");
  int status = 0;
  if (action == "add") {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      status = fail("cannot add the certificate");
    }
  } else {
    PCCERT_CONTEXT given = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (!given) {
      status = fail("not a DER certificate");
    } else {
      // Deleting frees the context found, whatever the outcome.
      PCCERT_CONTEXT found =
          CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, given, nullptr);
      if (found && !CertDeleteCertificateFromStore(found)) {
        status = fail("cannot remove the certificate");
      }
      CertFreeCertificateContext(given);
    }
  }
  CertCloseStore(store, 0);
  return status;
}
