// ListingSink: decodes the remote listing while it arrives, so the reply body is never
// held whole in memory.
//
// The transport hands each piece of a 2xx body to write(); a decoder thread reads the
// pieces in order and fills a TreeResponse. At most a few MiB of body wait between the
// two; the transfer waits when they are full. A body the decoder has already rejected
// aborts the transfer at the next piece.
//
//   ListingSink sink;
//   HttpResponse r = Transport::send(request, &sink);   // 2xx: the body went to the sink
//   TreeResponse tree = sink.finish();                  // or the decoding error
#pragma once

#include <memory>

#include "service/ListingReceiver.h"
#include "service/Transport.h"
#include "service/WireRecords.h"

namespace zelu {

class ListingSink : public BodySink {
public:
    // With a receiver, the entries go to it as they are decoded, in order, on a thread of
    // the sink's own (ListingRelay.h).
    explicit ListingSink(ListingReceiver* receiver = nullptr);
    ~ListingSink() override;

    bool begin(long status) override;
    void write(const char* data, std::size_t size) override;

    // After a complete 2xx exchange: the decoded listing, or JSONDecodingError.
    TreeResponse finish();
    // True once the decoder has stopped on a bad body (the transfer's abort is its doing).
    bool rejected() const;

private:
    struct Pipe;
    std::unique_ptr<Pipe> pipe_;
};

}  // namespace zelu
