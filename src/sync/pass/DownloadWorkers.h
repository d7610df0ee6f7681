// A few threads that run the file phase's download work while the pass goes on: the
// fetches, each on the easy handle of its own thread, so that each keeps one connection
// alive between its transfers and several transfers are in flight at once; and, in a
// pool of their own, the flushes of the fetched files, so that a connection never waits
// for the disk.
//
// A submitted job's result, or what it threw, comes back through its future; the pass
// takes them in its own order. A posted job reports its own result (it must not throw).
// The workers' requests are cancelled with those of the thread that made the pool.
// Dropping the pool drops the jobs not yet started, cancels the requests of those
// running and waits for them, so nothing a job made outlives the pool unless its future
// holds it.
//
//   DownloadWorkers workers(3);
//   std::future<StagedDownload> first = workers.submit([&] { return fetch(a); });
//   std::future<StagedDownload> second = workers.submit([&] { return fetch(b); });
//   commit(first.get());   // rethrows what the fetch of `a` threw
//   flushers.post([staged, done] { staged->flush(); done->set_value(std::move(*staged)); });
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "service/Cancellation.h"
#include "service/StagedDownload.h"

namespace zelu {

class DownloadWorkers {
public:
    explicit DownloadWorkers(std::size_t threads);
    ~DownloadWorkers();
    DownloadWorkers(const DownloadWorkers&) = delete;
    DownloadWorkers& operator=(const DownloadWorkers&) = delete;

    // The threads start with the first job. Throws std::system_error when not even one
    // thread can be started.
    std::future<StagedDownload> submit(std::function<StagedDownload()> job);
    // The same for a job with no result; any thread may post, a job of the pool as well.
    void post(std::function<void()> job);

private:
    void startThreads();
    void work();

    std::size_t threadCount_;
    std::shared_ptr<CancelToken> token_;  // the maker's, and cancelled when the pool goes
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::once_flag started_;
    std::vector<std::thread> threads_;
};

}  // namespace zelu
