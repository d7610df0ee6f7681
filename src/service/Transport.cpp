#include "service/Transport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string_view>

#include <curl/curl.h>

#include "service/Cancellation.h"
#include "service/Errors.h"
#include "service/Limits.h"
#include "service/LogHook.h"
#include "service/ServiceTexts.h"
#include "service/TransportSession.h"

namespace zelu {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Exchange {
    const HttpRequest* request;
    const ReplySizeLimits* sizeLimits;
    BodySink* sink;
    const ProgressObserver* progress;
    HttpResponse response;
    bool sinkStarted = false;
    bool useSink = false;
    CURL* curl = nullptr;
    std::size_t received = 0;
    bool tooLarge = false;
    std::int64_t sent = 0;  // of a body source
    std::exception_ptr sourceError{};
};

// The bound of the body now arriving: a body kept in memory always has one.
std::optional<std::size_t> bodyBound(const Exchange& x) {
    if (!x.useSink) return x.sizeLimits->heldBytes;
    if (x.request->kind == RequestKind::Listing) return x.sizeLimits->listingBytes;
    return std::nullopt;
}

// Counts the bytes; past the bound the transfer is aborted and what was kept is freed.
bool admitBody(Exchange& x, std::size_t n) {
    x.received += n;
    std::optional<std::size_t> bound = bodyBound(x);
    if (!bound || x.received <= *bound) return true;
    x.tooLarge = true;
    Bytes().swap(x.response.body);
    return false;
}

void startBody(Exchange& x) {
    if (x.sinkStarted) return;
    x.sinkStarted = true;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &x.response.status);
    x.useSink = x.sink && x.sink->begin(x.response.status);
}

// Keeps the final response's headers the request asked for: a new status line (after a
// redirect or a 100 Continue) starts over.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        x.response.headers = {};
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string name(line.substr(0, colon));
    for (const std::string& wanted : x.request->keepHeaders)
        if (sameName(name, wanted)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
            x.response.headers.set(wanted, std::string(value));
        }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    startBody(x);
    size_t n = size * count;
    if (!admitBody(x, n)) return 0;
    try {
        if (x.useSink)
            x.sink->write(data, n);
        else
            x.response.body.append(data, n);
    } catch (...) {
        return 0;  // aborts the transfer; the sink keeps its own error
    }
    return n;
}

// Hands libcurl the next piece of a body source; its failure aborts the transfer and is
// kept to be thrown once the transfer has ended.
size_t onRead(char* into, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    BodySource& source = *x.request->bodySource;
    const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(source.size() - x.sent, 0));
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
    if (wanted == 0) return 0;
    try {
        std::size_t n = source.read(x.sent, into, wanted);
        if (n == 0 || n > wanted) throw TransportError(TransportError::Kind::Other, texts::transportOther + " (body)");
        x.sent += static_cast<std::int64_t>(n);
        return n;
    } catch (...) {
        x.sourceError = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

// A body sent again (after a redirect) starts over from where libcurl asks.
int onSeek(void* user, curl_off_t offset, int origin) {
    auto& x = *static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > x.request->bodySource->size()) return CURL_SEEKFUNC_FAIL;
    x.sent = offset;
    return CURL_SEEKFUNC_OK;
}

void applyBodySource(CURL* curl, BodySource& source, Exchange& x) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &x);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &onSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &x);
}

int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto& x = *static_cast<Exchange*>(user);
    if (const CancelToken* token = CancelScope::current(); token && token->isCancelled()) return 1;
    if (x.progress && *x.progress) {
        if (ulTotal > 0)
            (*x.progress)(ulNow, ulTotal);
        else if (dlTotal > 0 || dlNow > 0)
            (*x.progress)(dlNow, dlTotal);
    }
    return 0;
}

TransportError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_ABORTED_BY_CALLBACK: return TransportError::Kind::Cancelled;
        case CURLE_OPERATION_TIMEDOUT: return TransportError::Kind::TimedOut;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return TransportError::Kind::CannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: return TransportError::Kind::TLS;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING: return TransportError::Kind::Interrupted;
        default: return TransportError::Kind::Other;
    }
}

std::string describe(CURLcode code, const char* detail) {
    using Kind = TransportError::Kind;
    Kind kind = kindOf(code);
    if (kind == Kind::Cancelled) return texts::transportCancelled;
    std::string text = kind == Kind::TimedOut        ? texts::transportTimedOut
                       : kind == Kind::CannotConnect ? texts::transportCannotConnect
                       : kind == Kind::TLS           ? texts::transportTLS
                       : kind == Kind::Interrupted   ? texts::transportInterrupted
                                                     : texts::transportOther;
    text += std::string(" (") + (detail && *detail ? detail : curl_easy_strerror(code)) + ")";
    return text;
}

// Milliseconds for libcurl; 0 would mean "no limit", so a limit is at least 1 ms.
long asMillis(std::chrono::milliseconds limit) { return std::max<long>(1, static_cast<long>(limit.count())); }

// Connecting waits at most the request's timeout. A JSON request also keeps the rule of
// "no data for the timeout" and must end by its deadline; a transfer must keep its
// average rate above the floor over the window; the listing is bound by both.
void applyTimeLimits(CURL* curl, const HttpRequest& request, const RequestTimeLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout.count()));
    long floor = 1, window = static_cast<long>(request.timeout.count());
    if (request.kind != RequestKind::Json) {
        floor = limits.floorBytesPerSecond;
        window = static_cast<long>(limits.floorWindow.count());
    }
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, floor);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, window);
    long deadline = 0;
    if (request.kind == RequestKind::Json) deadline = asMillis(limits.jsonDeadline);
    if (request.kind == RequestKind::Listing) deadline = asMillis(limits.listingDeadline);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, deadline);
}

// CR, LF or NUL in a value would end the header line and start one of the sender's
// choosing; no control character (HTAB aside) belongs in a header value at all.
bool isSafeHeaderText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

void requireSafeHeaders(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers.items())
        if (!isSafeHeaderText(name) || !isSafeHeaderText(value))
            throw TransportError(TransportError::Kind::Other, texts::unsafeHeaderValue);
}

bool hasBody(const HttpRequest& request) { return request.body || request.bodySource; }

bool sendsEmptyBody(const HttpRequest& request) {
    return !hasBody(request) && (request.method == "POST" || request.method == "PUT");
}

void applyOptions(CURL* curl, const HttpRequest& request, const TransportSettings& settings, curl_slist* headers,
                  Exchange& x) {
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);  // no credentials to another host
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    applyTimeLimits(curl, request, settings.timeLimits);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (request.bodySource) {
        applyBodySource(curl, *request.bodySource, x);
    } else if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (sendsEmptyBody(request)) {
        // A bodiless POST or PUT still states "Content-Length: 0"; some servers refuse it otherwise.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // "" asks for every encoding this libcurl can decode; null sends no Accept-Encoding.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, request.kind == RequestKind::Transfer ? nullptr : "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
}

curl_slist* headerList(const HttpRequest& request) {
    curl_slist* list = nullptr;
    bool hasContentType = false, hasExpect = false;
    for (const auto& [name, value] : request.headers.items()) {
        // "Name;" is libcurl's spelling of a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
        hasContentType |= sameName(name, "Content-Type");
        hasExpect |= sameName(name, "Expect");
    }
    // Without these libcurl would add headers of its own to a request with a body.
    if ((hasBody(request) || sendsEmptyBody(request)) && !hasContentType) list = curl_slist_append(list, "Content-Type:");
    if (!hasExpect) list = curl_slist_append(list, "Expect:");
    return list;
}

}  // namespace

void HeaderList::set(const std::string& name, const std::string& value) {
    for (auto& item : items_)
        if (sameName(item.first, name)) {
            item = {name, value};
            return;
        }
    items_.emplace_back(name, value);
}

std::optional<std::string> HeaderList::get(const std::string& name) const {
    for (const auto& item : items_)
        if (sameName(item.first, name)) return item.second;
    return std::nullopt;
}

RequestTimeLimits RequestTimeLimits::defaults() {
    return {limits::jsonDeadline, limits::listingDeadline, limits::transferFloorBytesPerSecond,
            limits::transferFloorWindow};
}

ReplySizeLimits ReplySizeLimits::defaults() { return {limits::maxReplyBytes, limits::maxListingBytes}; }

void Transport::configure(const TransportSettings& settings) { TransportSession::replace(settings); }

TransportSettings Transport::settings() { return TransportSession::current()->settings(); }

HttpResponse Transport::send(const HttpRequest& request, BodySink* sink, const ProgressObserver& progress) {
    if (const CancelToken* token = CancelScope::current(); token && token->isCancelled())
        throw TransportError(TransportError::Kind::Cancelled, describe(CURLE_ABORTED_BY_CALLBACK, nullptr));
    requireSafeHeaders(request);
    HandleLease lease;
    CURL* curl = lease.curl();
    lease.session().applyTo(curl);
    Exchange x{&request, &lease.session().settings().sizeLimits, sink, &progress, {}, false, false, curl};
    curl_slist* headers = headerList(request);
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    applyOptions(curl, request, lease.session().settings(), headers, x);
    const auto started = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) startBody(x);  // an empty body still tells the sink the status
    logRequest(request.method, request.url, x.response.status, started,
               code == CURLE_OK ? std::string() : describe(code, errorText));
    curl_slist_free_all(headers);
    if (x.sourceError) std::rethrow_exception(x.sourceError);
    if (x.tooLarge) throw TransportError(TransportError::Kind::TooLarge, texts::replyTooLarge(x.response.status));
    if (code != CURLE_OK) throw TransportError(kindOf(code), describe(code, errorText));
    return std::move(x.response);
}

}  // namespace zelu
