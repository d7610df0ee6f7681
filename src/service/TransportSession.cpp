/*
 * Gives a thread a libcurl easy handle together with the session that was current when the lease
 * began. The current session is a shared pointer behind a mutex, and a lease copies it, so a
 * replacement reaches later leases while a running request finishes with the session it holds. A
 * session ends with its last holder, be it a lease or an idle thread's handle. Leasing alone
 * attaches nothing: applyTo must run on the handle before each transfer.
 */
#include "service/TransportSession.h"

#include "service/Errors.h"
#include "service/ServiceTexts.h"

namespace zelu {

namespace {

struct CurrentSession {
    std::mutex mutex;
    std::shared_ptr<TransportSession> session;
};

CurrentSession& currentSession() {
    // Initialised once even when threads race here; a lease passes through this before it makes a
    // handle.
    static CurrentSession* instance = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return new CurrentSession();  // lives for the whole process: threads may outlast main's statics
    }();
    return *instance;
}

// This thread's handle, with the session it is attached to (which it keeps alive).
struct ThreadHandle {
    CURL* curl = nullptr;
    std::shared_ptr<TransportSession> session;
    bool busy = false;
    ~ThreadHandle() {
        if (curl) curl_easy_cleanup(curl);  // before `session` lets go of the share
    }
};

thread_local ThreadHandle threadHandle;

[[noreturn]] void throwNoHandle() {
    throw TransportError(TransportError::Kind::Other, texts::transportOther + " (libcurl)");
}

}  // namespace

TransportSession::TransportSession(const TransportSettings& settings)
    : settings_(settings), trust_(settings.extraCABundle), share_(curl_share_init()) {
    if (!share_) throwNoHandle();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TransportSession::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TransportSession::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

TransportSession::~TransportSession() { curl_share_cleanup(share_); }

std::shared_ptr<TransportSession> TransportSession::current() {
    CurrentSession& c = currentSession();
    std::lock_guard guard(c.mutex);
    if (!c.session) c.session = std::make_shared<TransportSession>(TransportSettings{});
    return c.session;
}

void TransportSession::replace(const TransportSettings& settings) {
    auto next = std::make_shared<TransportSession>(settings);  // parsed outside the lock
    CurrentSession& c = currentSession();
    std::lock_guard guard(c.mutex);
    // `next` now holds the old session and outlives `guard`, so if this was the last reference,
    // the share is cleaned up after the mutex is released.
    c.session.swap(next);
}

void TransportSession::applyTo(CURL* curl) const {
    curl_easy_setopt(curl, CURLOPT_SHARE, share_);
    trust_.applyTo(curl);
}

// One mutex per kind of data; shared access is locked exclusively too.
void TransportSession::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TransportSession*>(self)->locks_[data].lock();
}

void TransportSession::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<TransportSession*>(self)->locks_[data].unlock();
}

HandleLease::HandleLease() : session_(TransportSession::current()) {
    ThreadHandle& mine = threadHandle;
    if (mine.busy) {
        own_ = true;
        curl_ = curl_easy_init();
        if (!curl_) throwNoHandle();
        return;
    }
    if (!mine.curl) mine.curl = curl_easy_init();
    if (!mine.curl) throwNoHandle();
    if (mine.session != session_) {
        curl_easy_setopt(mine.curl, CURLOPT_SHARE, nullptr);  // leaves the old share before it may go
        mine.session = session_;
    }
    // Set only after the last throw: a constructor that fails runs no destructor to clear it.
    mine.busy = true;
    curl_ = mine.curl;
}

HandleLease::~HandleLease() {
    if (own_) {
        curl_easy_cleanup(curl_);
        return;
    }
    // The reset leaves the share attached, so ThreadHandle must go on holding its session between
    // leases.
    curl_easy_reset(curl_);
    threadHandle.busy = false;
}

}  // namespace zelu
