#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>

#include "service/TransferProgress.h"
#include "sync/SyncEngine.h"
#include "sync/pass/FileReconciliation.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/FolderCreation.h"
#include "sync/pass/KnownFiles.h"
#include "sync/pass/PassBaseline.h"
#include "sync/pass/PassLedger.h"
#include "sync/pass/PassPaths.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

const std::string localConflictsLabel = "local-conflicts";

// Walks the file entries of one view in key order.
template <class Map, class IsFile>
class FileCursor {
public:
    using Item = std::remove_cvref_t<decltype(std::declval<const Map&>().begin()->second)>;
    FileCursor(const Map& map, IsFile isFile) : it_(map.begin()), end_(map.end()), isFile_(isFile) { skip(); }
    std::optional<std::string_view> key() const {
        return it_ == end_ ? std::nullopt : std::optional<std::string_view>(it_->first);
    }
    const Item* at(std::string_view key) const { return it_ != end_ && it_->first == key ? &it_->second : nullptr; }
    void advancePast(std::string_view key) {
        if (it_ != end_ && it_->first == key) {
            ++it_;
            skip();
        }
    }

private:
    void skip() {
        while (it_ != end_ && !isFile_(it_->second)) ++it_;
    }
    typename Map::const_iterator it_, end_;
    IsFile isFile_;
};

template <class Map, class IsFile>
FileCursor<Map, IsFile> fileCursor(const Map& map, IsFile isFile) {
    return FileCursor<Map, IsFile>(map, isFile);
}

std::optional<std::string_view> smallest(std::initializer_list<std::optional<std::string_view>> keys) {
    std::optional<std::string_view> least;
    for (const auto& key : keys)
        if (key && (!least || *key < *least)) least = key;
    return least;
}

}  // namespace

FileReconciliation::FileReconciliation(const SyncEngine& engine, const FirstViews& views, PassBaseline& baseline,
                                       PassLedger& ledger, KnownFiles& known, SyncSummary& summary)
    : engine_(engine), views_(views), baseline_(baseline), ledger_(ledger), known_(known), summary_(summary),
      downloads_(engine, ledger, known, summary) {}

// The union of the three views' file keys, ascending. The views do not change during the
// phase (uploads replace only the manifest's pending uploads), so they are walked in step.
template <class Visit>
void FileReconciliation::forEachFilePath(Visit visit) const {
    auto base = fileCursor(baseline_.byKey(), [](const BaselineItem& e) { return !e.isDirectory; });
    auto local = fileCursor(views_.local(), [](const LocalItem& e) { return !e.isDirectory; });
    auto remote = fileCursor(views_.remote().items, [](const RemoteItem& e) { return !isFolder(e); });
    std::string key;  // one buffer for every key: most are too long to fit in a string itself
    while (const std::optional<std::string_view> least = smallest({base.key(), local.key(), remote.key()})) {
        key.assign(*least);
        visit(key, base.at(key), local.at(key), remote.at(key));
        base.advancePast(key);
        local.advancePast(key);
        remote.advancePast(key);
    }
}

// A path's failure is weighed only after every path before it is settled, so lines,
// skips and the failure that ends the pass come in key order.
void FileReconciliation::run() {
    reserveStatusLines();
    announceTransfers();
    forEachFilePath([this](const std::string& key, const BaselineItem* base, const LocalItem* local,
                           const RemoteItem* remote) {
        ledger_.attempt(key, [&] {
            try {
                reconcileFile(key, base, local, remote);
            } catch (...) {
                downloads_.settleAll();
                throw;
            }
        });
    });
    downloads_.finish();
}

// Room for a line per file path and per folder of any view, so that the list is not
// moved to a larger block, twice its size, while every view of the pass is in memory.
void FileReconciliation::reserveStatusLines() {
    std::size_t lines = 0, bytes = 0;
    auto count = [&](std::string_view key) {
        ++lines;
        bytes += key.size();
    };
    forEachFilePath([&](const std::string& key, const BaselineItem*, const LocalItem*, const RemoteItem*) { count(key); });
    for (const auto& [key, base] : baseline_.byKey())
        if (base.isDirectory) count(key);
    for (const auto& [key, local] : views_.local())
        if (local.isDirectory) count(key);
    for (const auto& [key, item] : views_.remote().items)
        if (isFolder(item)) count(key);
    summary_.fileStatuses.reserve(lines, bytes);
}

// The downloads and uploads the rows ahead call for, told to a progress display before
// the first starts; the walk is made only while one listens.
void FileReconciliation::announceTransfers() const {
    if (!transfer_progress::wantsPlan()) return;
    TransferPlan plan;
    forEachFilePath([&](const std::string& key, const BaselineItem* base, const LocalItem* local,
                        const RemoteItem* remote) {
        if (!base && local && !remote && insideRemotelyDeleted(key, baseline_.byKey(), views_)) return;
        for (FileStep step : pickFileRow(fileFacts(base, local, remote, engine_.readOnly())).steps) {
            const bool down = step == FileStep::DownloadRemote;
            const bool up = step == FileStep::UploadNew || step == FileStep::UploadOverBaseline;
            const std::int64_t size = down ? remote->size_bytes : up ? local->size : 0;
            if (size <= 0) continue;
            ++plan.files;
            plan.bytes += size;
        }
    });
    transfer_progress::planned(plan);
}

void FileReconciliation::reconcileFile(const std::string& key, const BaselineItem* base, const LocalItem* local,
                                  const RemoteItem* remote) {
    if (!base && local && !remote && insideRemotelyDeleted(key, baseline_.byKey(), views_))
        return;  // no parent to go into
    if (ledger_.isHeld(key)) return;  // its deletion waits for the user
    const FileRow& row = pickFileRow(fileFacts(base, local, remote, engine_.readOnly()));
    KeyedPath path = spell(views_, key, local, remote);
    if (DownloadQueue::isDownloadOnly(row)) return downloads_.stage(row, std::move(path), local, *remote);
    if (row.steps.empty() && !downloads_.empty()) return downloads_.wait(row, std::move(path), local);
    downloads_.settleAll();
    uploadedETag_.reset();
    for (FileStep step : row.steps)
        if (!carryOut(step, path, base, local, remote)) return known_.leaveForNextPass(key);
    known_.noteSettled(row, path, local, uploadedETag_);
    recordRow(summary_, path.localName, row.state, row.detail, row.counters);
}

bool FileReconciliation::carryOut(FileStep step, const KeyedPath& path, const BaselineItem* base,
                                  const LocalItem* local, const RemoteItem* remote) {
    // Every step is checked against links on the local way, the remote ones too: a local
    // absence seen through a link is no evidence of a deletion.
    guardedLocation(engine_, path.localName);
    switch (step) {
    case FileStep::PreserveLocal:
        engine_.preserveLocal(path.localName, localConflictsLabel);
        // Kept safe: should the download fail, the next pass may simply download. The
        // remote side counts as changed until it holds what the local file holds: with
        // the old etag, a local change the remote side never had (a read-only binding's)
        // would read as in sync.
        known_.notePreserved(path.key, path.localName, local->signature());
        return true;
    case FileStep::DownloadRemote: {
        // Replaces the local file only while it is what the scan saw.
        const std::optional<LocalEntry> seen = local ? std::optional(local->entry()) : std::nullopt;
        const DownloadResult got = engine_.downloadFile(remote->entry(), path.localName, seen ? &*seen : nullptr);
        if (got.committed()) known_.noteDownloaded(path.key, path.localName, got, remote->etag);
        return got.committed();
    }
    case FileStep::UploadNew:
        return upload(local->entry(), std::nullopt, path.remoteName);
    case FileStep::UploadOverBaseline:  // the remote side is unchanged: R is what the baseline knows
        return upload(local->entry(), std::string(base->remoteETag == etagUnknown ? remote->etag : base->remoteETag),
                      path.remoteName);
    case FileStep::DeleteRemote:
        engine_.api().deleteRemote(std::string(remote->path), std::string(remote->etag));
        return true;
    case FileStep::QuarantineLocal:
        engine_.quarantineLocal(path.localName);
        return true;
    }
    return true;
}

// The working manifest holds the pending record as the journal does however the upload
// ends, so a pass that goes on after a failed upload neither drops nor repeats it.
bool FileReconciliation::upload(const LocalEntry& local, const std::optional<std::string>& remoteETag,
                                const std::string& remotePath) {
    try {
        uploadedETag_ = engine_.uploadFileInto(local, remoteETag, baseline_.working(), remotePath);
        return true;
    } catch (const UploadSourceChangedError&) {
        return false;
    }
}

}  // namespace zelu
