#include "sync/pass/DownloadFlushes.h"

#include <system_error>
#include <utility>

namespace zelu {

namespace {

// Files one thread flushes together: enough for the disk to take their writes at once,
// few enough that the commits behind them do not wait long for the batch's last flush.
constexpr std::size_t maxBatch = 32;

}  // namespace

// Fewer threads than asked for still do the work; none at all is an error.
DownloadFlushes::DownloadFlushes(std::size_t threads) {
    for (std::size_t i = 0; i < (threads == 0 ? 1 : threads); ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) throw;
            break;
        }
    }
}

DownloadFlushes::~DownloadFlushes() {
    std::deque<Fetched> dropped;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        dropped.swap(queued_);
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void DownloadFlushes::post(StagedDownload staged, std::shared_ptr<std::promise<StagedDownload>> landed) {
    {
        std::lock_guard guard(mutex_);
        queued_.push_back({std::move(staged), std::move(landed)});
    }
    ready_.notify_one();
}

// Empty once the threads are stopping.
std::vector<DownloadFlushes::Fetched> DownloadFlushes::takeBatch() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    std::vector<Fetched> batch;
    while (!stopping_ && !queued_.empty() && batch.size() < maxBatch) {
        batch.push_back(std::move(queued_.front()));
        queued_.pop_front();
    }
    return batch;
}

void DownloadFlushes::work() {
    while (true) {
        std::vector<Fetched> batch = takeBatch();
        if (batch.empty()) return;
        for (Fetched& fetched : batch) fetched.staged.startWriteback();
        for (Fetched& fetched : batch) {
            fetched.staged.flush();
            fetched.landed->set_value(std::move(fetched.staged));
        }
    }
}

}  // namespace zelu
