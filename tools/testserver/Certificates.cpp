/*
 * Builds the TLS key material for a local server. A CA certificate and key are loaded from the tls
 * folder or, when either file is absent, generated and saved there; a new server key and a
 * certificate signed by that CA are then made in memory and returned. Only the CA therefore
 * outlives a restart. Both certificates start from the same template and then get their own
 * issuer, extensions and signature. Failures leave as std::runtime_error.
 */
#include "Certificates.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "Crypto.h"

namespace zelu::testserver {
namespace fs = std::filesystem;
namespace {

constexpr long caDays = 3650;
constexpr long serverDays = 365;

// Reports the oldest entry in OpenSSL's error queue; when the queue is empty, the message holds
// only the step that failed.
[[noreturn]] void fail(const std::string& what) {
    unsigned long code = ERR_get_error();
    char buf[256] = "";
    if (code) ERR_error_string_n(code, buf, sizeof buf);
    throw std::runtime_error("TLS setup: " + what + (code ? std::string(": ") + buf : std::string()));
}

PKeyPtr newKey() {
    PKeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    return key;
}

// The context names the issuer because "keyid:always" copies the issuer's subject key identifier,
// and "hash" needs the subject's public key. The key must therefore be set first, and on the
// self-issued CA the subject identifier must be added before the authority one. X509_add_ext
// stores a copy, so the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1)) fail("certificate extension");
    X509_EXTENSION_free(ext);
}

X509Ptr newCertificate(EVP_PKEY* key, const char* commonName, long days) {
    X509Ptr cert(X509_new());
    if (!cert) fail("certificate");
    // Versions count from zero: 2 means X.509 v3, the first version that allows extensions.
    X509_set_version(cert.get(), 2);
    // The shift clears the top bit, so the serial has at most 63 bits and never needs more than
    // eight bytes.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), randomUInt64() >> 1);
    // Backdated by an hour, so a client whose clock runs a little behind does not reject a new
    // certificate as not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zelu-testserver"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    return cert;
}

X509Ptr makeCA(EVP_PKEY* key) {
    X509Ptr ca = newCertificate(key, "zelu-testserver local CA", caDays);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // pathlen:0 lets this CA sign end certificates but no further CA below it.
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers every field and extension set before it.
    if (!X509_sign(ca.get(), key, EVP_sha256())) fail("signing the CA");
    return ca;
}

X509Ptr makeServerCert(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey) {
    X509Ptr cert = newCertificate(key, "localhost", serverDays);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
    addExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    // Clients that verify the host compare it with these entries, not with the CN, so connecting
    // under another name or address fails.
    addExtension(cert.get(), ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), ca, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(cert.get(), caKey, EVP_sha256())) fail("signing the server certificate");
    return cert;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr openFile(const fs::path& path, const char* mode) {
    FilePtr f(std::fopen(path.c_str(), mode));
    if (!f) throw std::runtime_error("TLS setup: cannot open " + path.string());
    return f;
}

// Files are written beside their final name and renamed, so a crash never leaves half a key.
void writeCA(const fs::path& dir, X509* ca, EVP_PKEY* key) {
    fs::path keyTmp = dir / "ca-key.pem.tmp", certTmp = dir / "ca.pem.tmp";
    {
        // The inner scope closes the file, and so flushes it, before the rename below. The mode is
        // narrowed while the file is still empty, before key bytes reach it.
        FilePtr f = openFile(keyTmp, "wb");
        ::chmod(keyTmp.c_str(), 0600);
        if (!PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) fail("writing the CA key");
    }
    {
        FilePtr f = openFile(certTmp, "wb");
        if (!PEM_write_X509(f.get(), ca)) fail("writing the CA");
    }
    // The key goes first: if a first start stops between the renames, ca.pem is absent and the
    // next start generates a new pair.
    fs::rename(keyTmp, dir / "ca-key.pem");
    fs::rename(certTmp, dir / "ca.pem");
}

}  // namespace

TlsIdentity loadOrCreateTlsIdentity(const fs::path& dataDir) {
    fs::path dir = dataDir / "tls";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    X509Ptr ca;
    PKeyPtr caKey;
    // With either file missing a whole new CA is made, and clients must then load the new ca.pem.
    if (fs::exists(dir / "ca.pem") && fs::exists(dir / "ca-key.pem")) {
        // The temporary FilePtr lives until the end of the statement, so the file stays open for
        // the read and is closed right after.
        ca.reset(PEM_read_X509(openFile(dir / "ca.pem", "rb").get(), nullptr, nullptr, nullptr));
        caKey.reset(PEM_read_PrivateKey(openFile(dir / "ca-key.pem", "rb").get(), nullptr, nullptr, nullptr));
        if (!ca || !caKey) fail("reading the CA in " + dir.string());
    } else {
        caKey = newKey();
        ca = makeCA(caKey.get());
        writeCA(dir, ca.get(), caKey.get());
    }
    TlsIdentity tls;
    tls.caFile = fs::absolute(dir / "ca.pem");
    tls.serverKey = newKey();
    tls.serverCert = makeServerCert(tls.serverKey.get(), ca.get(), caKey.get());
    return tls;
}

}  // namespace zelu::testserver
