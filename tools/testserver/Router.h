// Router: installs handlers on an httplib server with the behaviour every route shares.
// Each request is first checked by the guard (if any), may meet an injected fault, and
// is logged with its outcome; a handler refuses by throwing HttpError, which becomes a
// JSON {"detail": ...} reply; any other exception becomes 500. Requests that match no
// route get 404 with a detail.
//
//   Router api(server, &faults, &log);
//   api.get("/api/desktop/v1/me", [&](const httplib::Request& req, httplib::Response& res) { ... });
//   api.addFallbacks();
#pragma once

#include <functional>
#include <string>

#include <httplib.h>

#include "Faults.h"
#include "RequestLog.h"

namespace zelu::testserver {

class Router {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Guard = std::function<void(const httplib::Request&)>;

    Router(httplib::Server& server, FaultTable* faults, RequestLog* log, Guard guard = nullptr);

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void put(const std::string& pattern, Handler handler);
    void del(const std::string& pattern, Handler handler);
    void addFallbacks();

private:
    Handler wrap(Handler handler);
    void invoke(const Handler& handler, const httplib::Request& req, httplib::Response& res);

    httplib::Server& server_;
    FaultTable* faults_;
    RequestLog* log_;
    Guard guard_;
};

}  // namespace zelu::testserver
