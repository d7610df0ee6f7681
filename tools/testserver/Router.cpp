#include "Router.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "HttpError.h"
#include "HttpSupport.h"
#include "ServerTexts.h"

namespace zelu::testserver {
namespace {

// Sends the head of a reply that promises one byte and shuts the socket down under
// httplib, so the client sees a transfer cut short (libcurl: "transfer closed with 1
// bytes remaining"). A bare close would not do: on a reused connection libcurl then
// silently resends the request on a fresh one, and the fault would go unnoticed. The provider that fails at once keeps
// anything more from being written.
void dropConnection(const httplib::Request& req, httplib::Response& res) {
    if (req.ssl) {
        static const char partial[] = "HTTP/1.1 500 Connection dropped\r\nContent-Length: 1\r\n\r\n";
        SSL_write(const_cast<SSL*>(req.ssl), partial, sizeof partial - 1);
        ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    }
    res.headers.erase("Content-Type");
    res.body.clear();
    res.set_content_provider(1, "application/octet-stream", [](size_t, size_t, httplib::DataSink&) { return false; });
}

// The chunked provider's pieces pass through a sink of its own, which lets the first
// `limit` bytes on to the response; the transfer fails once they are out.
void truncateChunks(httplib::Response& res, std::int64_t bytes) {
    struct Cut {
        std::optional<std::size_t> limit;
        std::size_t sent = 0;
        bool short_ = false;
    };
    auto cut = std::make_shared<Cut>();
    if (bytes >= 0) cut->limit = std::size_t(bytes);
    auto inner = res.content_provider_;
    res.content_provider_ = [inner, cut](size_t offset, size_t length, httplib::DataSink& sink) {
        httplib::DataSink pieces;
        pieces.is_writable = sink.is_writable;
        pieces.done = [&] {
            if (!cut->short_) sink.done();  // the whole body fitted
        };
        pieces.write = [&](const char* data, size_t size) {
            if (!cut->limit) cut->limit = size / 2;
            const std::size_t passed = std::min(size, *cut->limit - std::min(*cut->limit, cut->sent));
            cut->sent += passed;
            cut->short_ = passed < size;
            return (passed == 0 || sink.write(data, passed)) && !cut->short_;
        };
        return inner(offset, length, pieces) && !cut->short_;
    };
}

// Keeps the declared length but stops after `bytes` bytes (half when negative) and closes.
// A body sent in chunks declares no length: it stops after `bytes` bytes of its text, or
// halfway through its first piece (the whole of a short body).
void truncateBody(httplib::Response& res, std::int64_t bytes) {
    if (res.is_chunked_content_provider_) return truncateChunks(res, bytes);
    std::size_t length = res.content_provider_ ? res.content_length_ : res.body.size();
    std::size_t limit = bytes >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(bytes), length) : length / 2;
    if (res.content_provider_) {
        auto inner = res.content_provider_;
        res.content_provider_ = [inner, limit](size_t offset, size_t len, httplib::DataSink& sink) {
            if (offset >= limit) return false;
            return inner(offset, std::min(len, limit - offset), sink);
        };
        return;
    }
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    res.set_content_provider(length, type, [body, limit](size_t offset, size_t len, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        return sink.write(body->data() + offset, std::min(len, limit - offset));
    });
}

// The decoded query as faults match it: name=value items joined by "&".
std::string joinedQuery(const httplib::Request& req) {
    std::string query;
    for (const auto& [name, value] : req.params) query += (query.empty() ? "" : "&") + name + "=" + value;
    return query;
}

void sendFaultStatus(httplib::Response& res, const Fault& fault) {
    res.status = fault.status;
    bool json = !fault.body.empty() && !Json::parse(fault.body, nullptr, false).is_discarded();
    if (!fault.body.empty()) res.set_content(fault.body, json ? "application/json" : "text/plain");
}

}  // namespace

Router::Router(httplib::Server& server, FaultTable* faults, RequestLog* log, Guard guard)
    : server_(server), faults_(faults), log_(log), guard_(std::move(guard)) {}

void Router::get(const std::string& pattern, Handler handler) { server_.Get(pattern, wrap(std::move(handler))); }
void Router::post(const std::string& pattern, Handler handler) { server_.Post(pattern, wrap(std::move(handler))); }
void Router::put(const std::string& pattern, Handler handler) { server_.Put(pattern, wrap(std::move(handler))); }
void Router::del(const std::string& pattern, Handler handler) { server_.Delete(pattern, wrap(std::move(handler))); }

void Router::addFallbacks() {
    Handler notFound = [](const httplib::Request&, httplib::Response&) { throw HttpError(404, texts::notFound); };
    server_.Get(".*", wrap(notFound));
    server_.Post(".*", wrap(notFound));
    server_.Put(".*", wrap(notFound));
    server_.Patch(".*", wrap(notFound));
    server_.Delete(".*", wrap(notFound));
    server_.Options(".*", wrap(notFound));
}

void Router::invoke(const Handler& handler, const httplib::Request& req, httplib::Response& res) {
    try {
        if (guard_) guard_(req);
        handler(req, res);
    } catch (const HttpError& e) {
        sendError(res, e.status(), e.detail());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelu-testserver: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
        sendError(res, 500, texts::internalError);
    }
}

Router::Handler Router::wrap(Handler handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
        Json entry = log_ ? RequestLog::describe(req) : Json();
        std::optional<Fault> fault = faults_ ? faults_->match(req.method, req.path, joinedQuery(req), req.body) : std::nullopt;
        std::string kind = fault ? fault->kind : "";
        auto finish = [&](int status) {
            if (log_) log_->add(std::move(entry), status, kind);
        };
        if (kind == "delay" && !faults_->hold(fault->id, std::chrono::milliseconds(fault->delayMs))) {
            dropConnection(req, res);  // the service is stopping
            return finish(0);
        }
        if (kind == "status") {
            sendFaultStatus(res, *fault);
            return finish(res.status);
        }
        if (kind == "drop") {
            dropConnection(req, res);
            return finish(0);
        }
        invoke(handler, req, res);
        if (kind == "drop_after") {
            dropConnection(req, res);
            return finish(0);
        }
        if (kind == "truncate") truncateBody(res, fault->bytes);
        finish(res.status);
    };
}

}  // namespace zelu::testserver
