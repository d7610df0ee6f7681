// ListingRelay: a ListingReceiver that hands the entries it takes on to another receiver
// on a thread of its own, a batch at a time, in the order taken. The decoder's thread
// then only decodes, while the entries are checked and kept beside it.
//
//   ListingRelay relay(gathering);
//   decodeTreeResponse(next, &relay);   // entries go on to `gathering`, on the relay's thread
//   relay.finish();                     // `gathering` has taken them all, or its error is thrown
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "service/ListingReceiver.h"

namespace zelu {

class ListingRelay final : public ListingReceiver {
public:
    explicit ListingRelay(ListingReceiver& target);
    ~ListingRelay() override;

    void take(RemoteEntry&& entry) override;
    void restart() override;
    void expect(std::size_t entries) override;

    // Hands over the last batch and waits until the target has taken everything; throws
    // what the target threw.
    void finish();

private:
    // One step for the target, in order: a batch of entries, a restart or a count.
    struct Step {
        std::vector<RemoteEntry> entries;
        bool restart = false;
        std::size_t expected = 0;
    };
    void send(Step step);
    void flush();
    void relay();

    ListingReceiver& target_;
    std::vector<RemoteEntry> batch_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    bool ended_ = false;  // no more steps will come
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace zelu
