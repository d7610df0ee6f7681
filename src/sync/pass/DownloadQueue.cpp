#include "sync/pass/DownloadQueue.h"

#include <exception>
#include <future>
#include <memory>

#include "sync/SyncEngine.h"
#include "sync/pass/KnownFiles.h"
#include "sync/pass/PassLedger.h"
#include "sync/pass/PassPaths.h"

namespace zelu {

namespace {

// Connections, and so transfers and flushes, in flight at once: enough to keep the
// service and the disk busy while each transfer waits for the other, few enough to ask
// no more of the service than a handful of connections.
constexpr std::size_t downloadConnections = 4;
// Threads flushing fetched files, each a batch at a time (DownloadFlushes.h): a
// connection that waited for each of its flushes would sit idle.
constexpr std::size_t flushThreads = 2;
// Downloads fetched, flushed or waiting to be, ahead of the commit, enough to keep both
// the connections and the flushes busy and to let the flushes gather batches; each
// fetched one holds two descriptors until it is committed (the scan before has raised
// the limit of open files well past what these take).
constexpr std::size_t maxStagedDownloads = 128;
// Folders renamed into and not yet flushed, each holding a descriptor until they are.
constexpr std::size_t maxUnflushedFolders = 64;
// Paths waiting in all, so that a long run of paths in sync behind one download stays small.
constexpr std::size_t maxWaitingPaths = 256;

std::string folderOf(const std::string& localName) {
    const auto slash = localName.rfind('/');
    return slash == std::string::npos ? std::string() : localName.substr(0, slash);
}

}  // namespace

DownloadQueue::DownloadQueue(const SyncEngine& engine, PassLedger& ledger, KnownFiles& known, SyncSummary& summary)
    : engine_(engine), ledger_(ledger), known_(known), summary_(summary), renamedInto_(engine.root()) {}

DownloadQueue::~DownloadQueue() { drop(); }

bool DownloadQueue::isDownloadOnly(const FileRow& row) {
    return row.steps.size() == 1 && row.steps.front() == FileStep::DownloadRemote;
}

// Replaces the local file only while it is what the scan saw, checked at the commit.
void DownloadQueue::stage(const FileRow& row, KeyedPath path, const LocalItem* local, const RemoteItem& remote) {
    guardedLocation(engine_, path.localName);
    auto seen = local ? std::make_unique<LocalEntry>(local->entry()) : nullptr;  // stays put until the commit
    if (!workers_) {
        flushers_ = std::make_unique<DownloadFlushes>(flushThreads);
        workers_ = std::make_unique<DownloadWorkers>(downloadConnections);
    }
    auto landed = std::make_shared<std::promise<StagedDownload>>();
    std::future<StagedDownload> download = landed->get_future();
    workers_->post([&engine = engine_, entry = remote.entry(), name = path.localName, seen = seen.get(), landed,
                    &flushers = *flushers_] {
        try {
            flushers.post(engine.fetchFile(entry, name, seen), landed);
        } catch (...) {
            landed->set_exception(std::current_exception());
        }
    });
    waiting_.push_back({&row, std::move(path), local, &remote, std::move(seen), std::move(download)});
    ++staged_;
    while (staged_ > maxStagedDownloads) settleFirst();
}

void DownloadQueue::wait(const FileRow& row, KeyedPath path, const LocalItem* local) {
    waiting_.push_back({&row, std::move(path), local, nullptr, nullptr, {}});
    while (waiting_.size() > maxWaitingPaths) settleFirst();
}

void DownloadQueue::settleAll() {
    while (!waiting_.empty()) settleFirst();
}

void DownloadQueue::finish() {
    settleAll();
    workers_.reset();
    flushers_.reset();
    renamedInto_.flushAll();
}

// A commit's failure is its own path's: one of that path (PassLedger::attempt()) skips
// it; one of the pass ends the pass, and the paths behind it are dropped, their staging
// files removed, as paths the pass never reached.
void DownloadQueue::settleFirst() {
    WaitingPath first = std::move(waiting_.front());
    waiting_.pop_front();
    if (!first.download.valid()) {
        known_.noteSettled(*first.row, first.path, first.local);
        return recordRow(summary_, first.path.localName, first.row->state, first.row->detail, first.row->counters);
    }
    --staged_;
    try {
        ledger_.attempt(first.path.key, [&] { commit(first); });
    } catch (...) {
        drop();
        throw;
    }
}

// Fetches not started are dropped, those running stopped, and every staging file removed.
void DownloadQueue::drop() noexcept {
    workers_.reset();  // first: its running fetches hand their files to the flushers
    flushers_.reset();
    waiting_.clear();
    staged_ = 0;
    // The pass is ending on an error of its own, the one to report; it still records
    // what it committed, which should then be on disk.
    try {
        renamedInto_.flushAll();
    } catch (...) {
    }
}

void DownloadQueue::commit(WaitingPath& waiting) {
    StagedDownload staged = waiting.download.get();
    const DownloadResult got = staged.commit();
    if (!got.committed()) return known_.leaveForNextPass(waiting.path.key);
    renamedInto_.add(folderOf(waiting.path.localName), staged.folder());
    if (renamedInto_.size() >= maxUnflushedFolders) renamedInto_.flushAll();
    known_.noteDownloaded(waiting.path.key, waiting.path.localName, got, waiting.remote->etag);
    recordRow(summary_, waiting.path.localName, waiting.row->state, waiting.row->detail, waiting.row->counters);
}

}  // namespace zelu
