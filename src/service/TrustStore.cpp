#include "service/TrustStore.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "service/Errors.h"
#include "service/ServiceTexts.h"

namespace zelu {

namespace {

void loadSystemBundle(X509_STORE* store) {
    curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    for (const char* file : {info->cainfo, "/etc/ssl/certs/ca-certificates.crt"})
        if (file && X509_STORE_load_file(store, file) == 1) return;
    // No bundle file: look certificates up by hash in the system's folder, as libcurl would.
    const char* folder = info->capath ? info->capath : "/etc/ssl/certs";
    X509_STORE_load_path(store, folder);
}

// libcurl hands every new connection's context here, before the handshake. It then
// sets the flags the constructor already set, and adds nothing: no CA file or folder is
// named on the handle.
CURLcode useStore(CURL*, void* context, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

}  // namespace

TrustStore::TrustStore(const std::optional<std::string>& extraBundle) : store_(X509_STORE_new()) {
    if (!store_) throw TransportError(TransportError::Kind::Other, texts::transportOther + " (OpenSSL)");
    // The flags libcurl sets on a store of its own: a trusted intermediate ends the chain.
    X509_STORE_set_flags(store_, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    loadSystemBundle(store_);
    if (extraBundle && !extraBundle->empty()) X509_STORE_load_file(store_, extraBundle->c_str());
    ERR_clear_error();  // a bundle that would not load leaves nothing for the next TLS call to trip on
}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

void TrustStore::applyTo(CURL* curl) const {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    // libcurl's own store cache would hand a reused handle the store of an earlier
    // configuration, in place of this one.
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &useStore) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, store_) != CURLE_OK)
        throw TransportError(TransportError::Kind::TLS, texts::transportTLS + " (libcurl without OpenSSL)");
}

}  // namespace zelu
