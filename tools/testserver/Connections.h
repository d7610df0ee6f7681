// The client connections the service has served, so that a stop can end idle
// keep-alive connections at once instead of waiting out their timeout (httplib
// only looks at its stop flag between requests).
//
//   connections.note(req);          // for every request (pre-routing hook)
//   server.stop(); connections.shutdownAll();
//
// Only accepted sockets are noted; a number reused for a newer connection is shut
// down as well, which is what a stop wants. Thread-safe.
#pragma once

#include <mutex>
#include <set>

#include <httplib.h>

namespace zelu::testserver {

class Connections {
public:
    void note(const httplib::Request& req);
    void shutdownAll();

private:
    std::mutex mutex_;
    std::set<int> sockets_;
};

}  // namespace zelu::testserver
