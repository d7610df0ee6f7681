/*
 * Moves entries from the calling thread to the one running relay(), which alone calls the target.
 * take() fills a batch that the calling side keeps to itself; flush() makes it a step and send()
 * queues it under the mutex, with restarts and counts queued between batches so that order holds.
 * One condition variable wakes both sides, and what the target throws is kept until finish()
 * rethrows it.
 */
#include "service/ListingRelay.h"

#include <utility>

namespace zelu {

namespace {
// Entries per batch, and batches that may wait for the target before the decoder does:
// a few hundred KiB of entries in all.
constexpr std::size_t kBatchEntries = 512;
// Restarts and counts use up places too; 8 full batches make 8 * 512 = 4096 entries queued.
constexpr std::size_t kMaxWaitingSteps = 8;
}  // namespace

ListingRelay::ListingRelay(ListingReceiver& target) : target_(target), thread_([this] { relay(); }) {
    batch_.reserve(kBatchEntries);
}

ListingRelay::~ListingRelay() {
    {
        // Without finish(), queued steps still go to the target, which must outlive this object;
        // entries left in batch_ are dropped.
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void ListingRelay::take(RemoteEntry&& entry) {
    batch_.push_back(std::move(entry));
    if (batch_.size() == kBatchEntries) flush();
}

void ListingRelay::restart() {
    // Entries taken earlier must reach the target first, or they would count as part of the
    // listing that follows the restart.
    flush();
    Step step;
    step.restart = true;
    send(std::move(step));
}

void ListingRelay::expect(std::size_t entries) {
    flush();
    Step step;
    step.expected = entries;
    send(std::move(step));
}

void ListingRelay::finish() {
    flush();
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(error_);
}

void ListingRelay::flush() {
    if (batch_.empty()) return;
    Step step;
    step.entries = std::move(batch_);
    batch_ = {};
    batch_.reserve(kBatchEntries);
    send(std::move(step));
}

// Once the target has failed, the rest is dropped: the listing cannot be kept anyway.
void ListingRelay::send(Step step) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return steps_.size() < kMaxWaitingSteps || error_; });
    if (error_) return;
    steps_.push_back(std::move(step));
    changed_.notify_all();
}

void ListingRelay::relay() {
    while (true) {
        Step step;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !steps_.empty() || ended_; });
            // ended_ alone does not stop the thread: it leaves only once the queue is empty.
            if (steps_.empty()) return;
            step = std::move(steps_.front());
            steps_.pop_front();
            changed_.notify_all();
        }
        try {
            if (step.restart) target_.restart();
            else if (step.expected > 0) target_.expect(step.expected);
            for (RemoteEntry& entry : step.entries) target_.take(std::move(entry));
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            steps_.clear();
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace zelu
