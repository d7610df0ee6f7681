// Threads that put fetched downloads on disk, in batches: each thread takes what has
// queued up (at most a few dozen files), starts the writeback of all of them, then
// flushes each in turn. The disk then takes the batch's writes together rather than one
// file's between the creation of the next, which costs a file system without a journal
// far more than the flush itself: there every new file's inode is sought past the ones
// freed lately, and a flush between two creations makes each search go over them anew.
//
// A flushed download is handed to its promise with the flush's outcome inside it
// (StagedDownload::commit() reports a failed flush). Dropping the threads drops the
// downloads not yet taken, which removes their staging files and breaks their promises,
// and waits for the batches being flushed.
//
//   DownloadFlushes flushes(2);
//   flushes.post(std::move(staged), landed);   // from a fetching thread
//   landed->get_future().get().commit();       // flushed, checked, in place
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "service/StagedDownload.h"

namespace zelu {

class DownloadFlushes {
public:
    // Throws std::system_error when not even one thread can be started.
    explicit DownloadFlushes(std::size_t threads);
    ~DownloadFlushes();
    DownloadFlushes(const DownloadFlushes&) = delete;
    DownloadFlushes& operator=(const DownloadFlushes&) = delete;

    // Any thread may post.
    void post(StagedDownload staged, std::shared_ptr<std::promise<StagedDownload>> landed);

private:
    struct Fetched {
        StagedDownload staged;
        std::shared_ptr<std::promise<StagedDownload>> landed;
    };
    void work();
    std::vector<Fetched> takeBatch();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Fetched> queued_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zelu
