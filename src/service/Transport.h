// The HTTP transport under the request layer, on libcurl.
//
// One process-wide connection cache (a libcurl share of connections, TLS sessions and
// DNS) serves every thread, and each thread reuses one easy handle between requests
// (TransportSession.h). TLS verification is always on; an extra CA bundle can be trusted
// besides the system's (a self-hosted service with a private CA, or the test service),
// and the trusted certificates are parsed once per configure(), not per connection.
// Redirects are followed only to https, and a custom "Authorization" header is never
// carried to another host. A request is cancelled through the thread's CancelScope
// (Cancellation.h). Transport failures are thrown as TransportError. A request body is
// held in memory or, for a file's chunk, read from a BodySource while it is sent.
//
// Every request ends in bounded time and memory (the values are in Limits.h): a JSON
// request within its deadline, a transfer when its rate stays under the floor; a body
// held in memory past the reply limit, or the streamed listing past its own, ends the
// request. A header value holding a control character is never sent.
//
// JSON replies and the listing are asked for compressed (every encoding this libcurl
// decodes); file transfers are not, so a download's bytes are the file's own. Every
// bound above counts the decoded bytes, so a small compressed body that decodes to a
// huge one still ends as too large.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelu {

using Bytes = std::string;

// Ordered header list; set() replaces a header of the same name (case-insensitive).
class HeaderList {
public:
    void set(const std::string& name, const std::string& value);
    std::optional<std::string> get(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// How long a request may take: a JSON request has an overall deadline; a transfer runs
// as long as it keeps above the rate floor; the listing has both, and a size limit of
// its own for the body it streams.
enum class RequestKind { Json, Listing, Transfer };

// A request body read while it is sent instead of held in memory (a chunk of a file).
// read() fills up to `max` bytes of the body from `offset` on and returns how many, at
// least one while the body is not over; what it throws ends the request and is thrown
// from Transport::send as it was.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::int64_t size() const = 0;
    virtual std::size_t read(std::int64_t offset, char* into, std::size_t max) = 0;
};

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    HeaderList headers;
    std::optional<Bytes> body;
    BodySource* bodySource = nullptr;  // in place of `body`; the caller's, for the call
    std::chrono::seconds timeout{120};  // connecting, and waiting for data
    RequestKind kind = RequestKind::Json;
    // Response headers to keep in HttpResponse::headers (case-insensitive names); the
    // others are not kept.
    std::vector<std::string> keepHeaders;
};

struct HttpResponse {
    long status = 0;
    Bytes body;
    HeaderList headers;  // of the final response, only those the request asked to keep
};

// Receives a reply body as it arrives. `begin` is called once with the status before the
// first byte (and also for an empty body); returning false keeps the body in memory in
// HttpResponse::body instead (used for error replies).
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual bool begin(long status) = 0;
    virtual void write(const char* data, std::size_t size) = 0;
};

// Transfer progress of the request in flight on this thread, for progress displays.
using ProgressObserver = std::function<void(long long doneBytes, long long totalBytes)>;

// The time limits of Limits.h; tests shorten them.
struct RequestTimeLimits {
    std::chrono::milliseconds jsonDeadline;
    std::chrono::milliseconds listingDeadline;
    long floorBytesPerSecond;
    std::chrono::seconds floorWindow;

    static RequestTimeLimits defaults();
};

// The size limits of Limits.h; tests lower them. A body given to a sink has no limit,
// but the listing's.
struct ReplySizeLimits {
    std::size_t heldBytes;     // a reply body held in memory: JSON replies, error bodies
    std::size_t listingBytes;  // the listing, decoded as it streams in

    static ReplySizeLimits defaults();
};

struct TransportSettings {
    std::optional<std::string> extraCABundle;  // PEM file trusted besides the system CAs
    RequestTimeLimits timeLimits = RequestTimeLimits::defaults();
    ReplySizeLimits sizeLimits = ReplySizeLimits::defaults();
};

class Transport {
public:
    // Process-wide settings; requests started afterwards use them.
    static void configure(const TransportSettings& settings);
    static TransportSettings settings();

    // Runs one exchange and waits for the complete reply. A body sink, when given and
    // accepted by its begin(), receives the body instead of HttpResponse::body.
    static HttpResponse send(const HttpRequest& request, BodySink* sink = nullptr,
                             const ProgressObserver& progress = {});
};

}  // namespace zelu
