// The file phase's transfers in flight: the downloads the workers fetch (DownloadWorkers.h),
// and the paths waiting behind them with their lines, settled in key order.
//
// A few worker threads fetch the downloads, each on a connection of its own, and hand
// each staging file, once its body has arrived, to a few threads of their own that flush
// it to disk (DownloadFlushes.h), so that the connections go on to the next transfers meanwhile; the phase
// goes on to the next paths. A download waits to be committed until its file is flushed. The waiting downloads are committed in key order (the destination checked on its
// folder's descriptor, the file renamed into place) and only then is each one's line
// recorded; a fetch's failure is weighed there too, in its path's turn. Paths that needed
// no step wait behind them with their lines, so the summary reads as if each path had
// been finished before the next was looked at. Any other step, and any failure of a
// path, first settles everything waiting before it (settleAll()). The folders renamed
// into are flushed together, a few dozen at a time and when the queue finishes, so that
// every file is on disk under its name before the manifest can record it.
//
// Dropping the queue stops the fetches still running and removes every staging file of
// the downloads it did not commit.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <memory>

#include "service/StagedDownload.h"
#include "sync/local/FolderFlushes.h"
#include "sync/pass/DownloadFlushes.h"
#include "sync/pass/DownloadWorkers.h"
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/PassViews.h"
#include "sync/records/PathKeys.h"

namespace zelu {

class KnownFiles;
class PassLedger;
class SyncEngine;

class DownloadQueue {
public:
    DownloadQueue(const SyncEngine& engine, PassLedger& ledger, KnownFiles& known, SyncSummary& summary);
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // A row whose one step is a download: it is fetched here.
    static bool isDownloadOnly(const FileRow& row);
    bool empty() const { return waiting_.empty(); }
    // Fetches `remote` for `path`, replacing the local file only while it is `local`.
    void stage(const FileRow& row, KeyedPath path, const LocalItem* local, const RemoteItem& remote);
    // A path whose row has no step, settled after the paths before it.
    void wait(const FileRow& row, KeyedPath path, const LocalItem* local);
    void settleAll();
    // Settles everything, and lets the workers go.
    void finish();

private:
    struct WaitingPath {
        const FileRow* row;
        KeyedPath path;
        const LocalItem* local;
        const RemoteItem* remote;  // with `download`
        std::unique_ptr<LocalEntry> seen;  // what the download's commit checks the destination against
        std::future<StagedDownload> download;  // valid for a download
    };
    void settleFirst();
    void commit(WaitingPath& waiting);
    void drop() noexcept;

    const SyncEngine& engine_;
    PassLedger& ledger_;
    KnownFiles& known_;
    SyncSummary& summary_;
    std::deque<WaitingPath> waiting_;  // in key order
    std::size_t staged_ = 0;  // downloads of waiting_
    FolderFlushes renamedInto_;  // folders of the commits since the last folder flush
    std::unique_ptr<DownloadFlushes> flushers_;  // made for the first download, with workers_
    std::unique_ptr<DownloadWorkers> workers_;
};

}  // namespace zelu
