// The service's TLS identity. On first start a private CA and its key are written to
// DATA/tls (ca.pem, ca-key.pem, keys mode 0600); every start issues a fresh server
// certificate from that CA for IP:127.0.0.1 and DNS:localhost. Clients trust ca.pem.
//
//   TlsIdentity tls = loadOrCreateTlsIdentity(dataDir);
//   httplib::SSLServer server(tls.serverCert.get(), tls.serverKey.get());
#pragma once

#include <filesystem>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zelu::testserver {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

struct TlsIdentity {
    std::filesystem::path caFile;
    X509Ptr serverCert;
    PKeyPtr serverKey;
};

// Throws std::runtime_error when the files cannot be read, written or generated.
TlsIdentity loadOrCreateTlsIdentity(const std::filesystem::path& dataDir);

}  // namespace zelu::testserver
