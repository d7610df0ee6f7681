// The file phase's downloads in flight. A few worker threads fetch them, each on a
// connection of its own, and flush each staging file to disk as its body arrives; the
// phase meanwhile goes on to the next paths. The waiting downloads are committed in key
// order (the destination checked on its folder's descriptor, the file renamed into
// place) and only then is each one's line recorded; a fetch's failure is weighed there
// too, in its path's turn. Paths that needed no step wait behind them with their lines,
// so the summary reads as if each path had been finished before the next was looked at.
// Any other step, and any failure of a path, first settles everything waiting before it.
#include "sync/pass/ReconcilePass.h"

namespace zelu {

namespace {

// Connections, and so transfers and flushes, in flight at once: enough to keep the
// service and the disk busy while each transfer waits for the other, few enough to ask
// no more of the service than a handful of connections.
constexpr std::size_t downloadConnections = 4;
// Downloads fetched or waiting to be, ahead of the commit; each fetched one holds two
// descriptors until it is committed.
constexpr std::size_t maxStagedDownloads = 16;
// Paths waiting in all, so that a long run of paths in sync behind one download stays small.
constexpr std::size_t maxWaitingPaths = 256;

}  // namespace

bool ReconcilePass::isDownloadOnly(const FileRow& row) {
    return row.steps.size() == 1 && row.steps.front() == FileStep::DownloadRemote;
}

// Replaces the local file only while it is what the scan saw, checked at the commit.
void ReconcilePass::stageDownload(const FileRow& row, KeyedPath path, const LocalItem* local,
                                  const RemoteItem& remote) {
    guardedLocation(path.localName);
    auto seen = local ? std::make_unique<LocalEntry>(local->entry()) : nullptr;  // stays put until the commit
    if (!workers_) workers_ = std::make_unique<DownloadWorkers>(downloadConnections);
    auto fetched = workers_->submit([&engine = engine_, entry = remote.entry(), name = path.localName, seen = seen.get()] {
        StagedDownload staged = engine.fetchFile(entry, name, seen);
        staged.flush();
        return staged;
    });
    waiting_.push_back({&row, std::move(path), local, &remote, std::move(seen), std::move(fetched)});
    ++stagedDownloads_;
    while (stagedDownloads_ > maxStagedDownloads) settleFirstWaiting();
}

void ReconcilePass::wait(const FileRow& row, KeyedPath path, const LocalItem* local) {
    waiting_.push_back({&row, std::move(path), local, nullptr, nullptr, {}});
    while (waiting_.size() > maxWaitingPaths) settleFirstWaiting();
}

void ReconcilePass::settleWaiting() {
    while (!waiting_.empty()) settleFirstWaiting();
}

// A commit's failure is its own path's: a lasting one skips that path; any other ends
// the pass, and the paths behind it are dropped, their staging files removed, as paths
// the pass never reached.
void ReconcilePass::settleFirstWaiting() {
    WaitingPath first = std::move(waiting_.front());
    waiting_.pop_front();
    if (!first.download.valid()) {
        noteKnown(*first.row, first.path, first.local);
        return record(first.path.localName, first.row->state, first.row->detail, first.row->counters);
    }
    --stagedDownloads_;
    try {
        attempt(first.path.key, [&] { commitDownload(first); });
    } catch (...) {
        dropWaiting();
        throw;
    }
}

// Fetches not started are dropped, those running stopped, and every staging file removed.
void ReconcilePass::dropWaiting() noexcept {
    workers_.reset();
    waiting_.clear();
    stagedDownloads_ = 0;
}

void ReconcilePass::commitDownload(WaitingPath& waiting) {
    const DownloadResult got = waiting.download.get().commit();
    if (!got.committed()) return leaveForNextPass(waiting.path.key);
    noteDownloaded(waiting.path, got, *waiting.remote);
    record(waiting.path.localName, waiting.row->state, waiting.row->detail, waiting.row->counters);
}

}  // namespace zelu
