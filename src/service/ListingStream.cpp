#include "service/ListingStream.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "service/ListingRelay.h"
#include "service/TreeStreamDecoder.h"

namespace zelu {

namespace {
// Body bytes that may wait for the decoder before the transfer is held back; a held
// transfer goes on once half of them are decoded, not at every piece.
constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
constexpr std::size_t kResumeBelowBytes = kMaxQueuedBytes / 2;
}  // namespace

// The pieces of the body, handed from the transfer's thread to the decoder's, which waits
// for each next one. Each side wakes the other only when it may be waiting: the decoder
// when the queue was empty, the transfer when it is held and the queue is down to half.
// The decoder is the slower of the two, so a wake at every piece would cost a system
// call per piece on both threads.
struct ListingSink::Pipe {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pieces;
    std::size_t queuedBytes = 0;
    bool closed = false;   // no more pieces will come
    bool held = false;     // the transfer waits for room
    bool stopped = false;  // the decoder has finished, with a result or an error
    std::string reading;
    std::optional<TreeResponse> result;
    std::exception_ptr error;
    std::thread decoder;
    ListingReceiver* receiver = nullptr;

    // The next piece, valid until the next call; empty at the end of the body.
    std::string_view next() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !pieces.empty() || closed; });
        if (pieces.empty()) return {};
        reading = std::move(pieces.front());
        pieces.pop_front();
        queuedBytes -= reading.size();
        if (held && queuedBytes <= kResumeBelowBytes) changed.notify_all();
        return reading;
    }

    void push(const char* data, std::size_t size) {
        std::unique_lock lock(mutex);
        if (queuedBytes >= kMaxQueuedBytes && !stopped) {
            held = true;
            changed.wait(lock, [&] { return queuedBytes <= kResumeBelowBytes || stopped; });
            held = false;
        }
        if (stopped) throw JSONDecodingError("the listing was rejected before its end");  // aborts the transfer
        const bool decoderMayWait = pieces.empty();
        pieces.emplace_back(data, size);
        queuedBytes += size;
        if (decoderMayWait) changed.notify_all();
    }

    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }

    void decode() {
        try {
            // The receiver takes the entries beside the decoder, which is the slower of the two.
            std::optional<ListingRelay> relay;
            if (receiver) relay.emplace(*receiver);
            result = decodeTreeResponse([this] { return next(); }, relay ? &*relay : nullptr);
            if (relay) relay->finish();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        stopped = true;
        pieces.clear();
        queuedBytes = 0;
        changed.notify_all();
    }
};

ListingSink::ListingSink(ListingReceiver* receiver) : pipe_(std::make_unique<Pipe>()) { pipe_->receiver = receiver; }

ListingSink::~ListingSink() {
    pipe_->close();
    if (pipe_->decoder.joinable()) pipe_->decoder.join();
}

bool ListingSink::begin(long status) {
    if (status < 200 || status > 299) return false;  // an error body stays with the transport
    pipe_->decoder = std::thread([pipe = pipe_.get()] { pipe->decode(); });
    return true;
}

void ListingSink::write(const char* data, std::size_t size) {
    if (size > 0) pipe_->push(data, size);
}

TreeResponse ListingSink::finish() {
    pipe_->close();
    if (pipe_->decoder.joinable()) pipe_->decoder.join();
    if (pipe_->error) std::rethrow_exception(pipe_->error);
    if (!pipe_->result) throw JSONDecodingError("JSON decoding failed: the reply is not valid JSON (no body)");
    return std::move(*pipe_->result);
}

bool ListingSink::rejected() const {
    std::lock_guard lock(pipe_->mutex);
    return pipe_->stopped && pipe_->error;
}

}  // namespace zelu
