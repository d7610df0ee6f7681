// The transport's process-wide session, and the easy handle each thread reuses.
//
// A session is one libcurl share (connections, TLS sessions, DNS answers) together with
// the settings and the trust its connections were verified with. configure() replaces
// the session as a whole, so a kept connection is never reused under trust it was not
// checked against; the old one goes once no handle uses it any more.
//
// Each thread keeps one easy handle between requests, so that its transfer state is not
// rebuilt for every request. A lease resets every option when it ends: each request sets
// all of its own options afresh (curl_easy_reset keeps only the connections, the TLS
// session and DNS caches). A request started while the thread's handle is busy (from a
// callback of another request) gets a handle of its own.
//
//   HandleLease lease;                 // attached to the current session
//   lease.session().applyTo(lease.curl());
//   curl_easy_setopt(lease.curl(), CURLOPT_URL, url);
//   curl_easy_perform(lease.curl());
#pragma once

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "service/Transport.h"
#include "service/TrustStore.h"

namespace zelu {

class TransportSession {
public:
    explicit TransportSession(const TransportSettings& settings);
    ~TransportSession();
    TransportSession(const TransportSession&) = delete;
    TransportSession& operator=(const TransportSession&) = delete;

    static std::shared_ptr<TransportSession> current();
    static void replace(const TransportSettings& settings);

    const TransportSettings& settings() const { return settings_; }
    // Attaches the handle to this session's share and trust.
    void applyTo(CURL* curl) const;

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    TransportSettings settings_;
    TrustStore trust_;
    CURLSH* share_;
    std::mutex locks_[CURL_LOCK_DATA_LAST];
};

class HandleLease {
public:
    HandleLease();  // throws TransportError when libcurl cannot make a handle
    ~HandleLease();
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;

    CURL* curl() const { return curl_; }
    const TransportSession& session() const { return *session_; }

private:
    std::shared_ptr<TransportSession> session_;
    CURL* curl_ = nullptr;
    bool own_ = false;  // a handle of its own, cleaned up at the end
};

}  // namespace zelu
