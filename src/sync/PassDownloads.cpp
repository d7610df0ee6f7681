// The file phase's downloads in flight. A download's body goes into its staging file,
// whose flush starts at once; the phase goes on to the next path while the disk catches
// up, so the flushes of several files overlap. The waiting downloads are committed in
// key order (the flush waited for, the destination checked on its folder's descriptor,
// the file renamed into place) and only then is each one's line recorded. Paths that
// needed no step wait behind them with their lines, so the summary reads as if each path
// had been finished before the next was looked at. Any other step, and any failure of a
// path, first settles everything waiting before it.
#include "sync/ReconcilePass.h"

namespace zelu {

namespace {

// Flushes in flight at once: enough for the disk to take them together, few enough to
// keep the descriptors and threads a handful.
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
    StagedDownload staged = engine_.fetchFile(remote.entry(), path.localName, seen.get());
    staged.startFlush();
    waiting_.push_back({&row, std::move(path), local, &remote, std::move(seen), std::move(staged)});
    ++stagedDownloads_;
    while (stagedDownloads_ > maxStagedDownloads) settleFirstWaiting();
}

void ReconcilePass::wait(const FileRow& row, KeyedPath path, const LocalItem* local) {
    waiting_.push_back({&row, std::move(path), local, nullptr, nullptr, std::nullopt});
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
    if (!first.download) {
        noteKnown(*first.row, first.path, first.local);
        return record(first.path.localName, first.row->state, first.row->detail, first.row->counters);
    }
    --stagedDownloads_;
    try {
        attempt(first.path.key, [&] { commitDownload(first); });
    } catch (...) {
        waiting_.clear();
        stagedDownloads_ = 0;
        throw;
    }
}

void ReconcilePass::commitDownload(WaitingPath& waiting) {
    const DownloadResult got = waiting.download->commit();
    if (!got.committed()) return leaveForNextPass(waiting.path.key);
    noteDownloaded(waiting.path, got, *waiting.remote);
    record(waiting.path.localName, waiting.row->state, waiting.row->detail, waiting.row->counters);
}

}  // namespace zelu
