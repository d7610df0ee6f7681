/*
 * Runs jobs on a small group of threads fed from one first-in, first-out queue. submit() wraps a
 * job so that its outcome reaches a future, then passes it to post(), which starts the threads on
 * first use. Each thread loops in work() until the destructor stops the pool; mutex_ guards jobs_
 * and stopping_.
 */
#include "sync/pass/DownloadWorkers.h"

#include <system_error>
#include <utility>

namespace zelu {

DownloadWorkers::DownloadWorkers(std::size_t threads)
    : threadCount_(threads == 0 ? 1 : threads),
      token_(std::make_shared<CancelToken>(CancelScope::currentShared())) {}

DownloadWorkers::~DownloadWorkers() {
    // Filled under the lock but destroyed after the joins, so dropped jobs release their captures
    // without mutex_ held; a future from submit() whose job is dropped reports broken_promise.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    token_->cancel();
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::future<StagedDownload> DownloadWorkers::submit(std::function<StagedDownload()> job) {
    auto task = std::make_shared<std::packaged_task<StagedDownload()>>(std::move(job));
    std::future<StagedDownload> result = task->get_future();
    post([task] { (*task)(); });
    return result;
}

void DownloadWorkers::post(std::function<void()> job) {
    // If startThreads() throws, the flag stays unset and the job is not queued, so the next post
    // tries again.
    std::call_once(started_, [this] { startThreads(); });
    {
        std::lock_guard guard(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

// Fewer threads than asked for still do the work; none at all is an error.
void DownloadWorkers::startThreads() {
    for (std::size_t i = 0; i < threadCount_; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) throw;
            return;
        }
    }
}

void DownloadWorkers::work() {
    CancelScope scope(token_);
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Awake with nothing queued means the pool is stopping.
            if (jobs_.empty()) return;
            task = std::move(jobs_.front());
            jobs_.pop_front();
        }
        task();
    }
}

}  // namespace zelu
