// TrustStore: the certificates the transport's TLS connections are verified against,
// parsed once into one OpenSSL store that every connection shares.
//
// libcurl would otherwise read and parse the whole CA bundle again for every new
// connection. The store holds the system bundle and, when given and readable, an extra
// PEM bundle (a self-hosted service with a private CA, or the test service).
//
//   auto trust = std::make_shared<TrustStore>(settings.extraCABundle);
//   trust->applyTo(curl);   // for each request; the store must outlive the transfer
#pragma once

#include <optional>
#include <string>

#include <curl/curl.h>

struct x509_store_st;

namespace zelu {

class TrustStore {
public:
    explicit TrustStore(const std::optional<std::string>& extraBundle);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Makes the handle's TLS connections use this store instead of a CA file of its own.
    // Throws TransportError when libcurl cannot take a store (a TLS backend other than OpenSSL).
    void applyTo(CURL* curl) const;

private:
    x509_store_st* store_;
};

}  // namespace zelu
