// The file phase: every file path, in ascending key order, meets one row of the file
// table (FileDecisionTable.h), whose steps are carried out here one after the other.
//
// Only entries that are files take part: a path that both sides now hold as folders is
// left to the folder phases even when the baseline remembers a file there, and a
// baseline folder says nothing about a file now found at its path.
#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>

#include "sync/pass/ReconcilePass.h"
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

bool hasStep(const FileRow& row, FileStep step) {
    return std::find(row.steps.begin(), row.steps.end(), step) != row.steps.end();
}

}  // namespace

// The union of the three views' file keys, ascending. The views do not change during the
// phase (uploads replace only the manifest's pending uploads), so they are walked in step.
template <class Visit>
void ReconcilePass::forEachFilePath(Visit visit) const {
    auto base = fileCursor(baseline_, [](const BaselineItem& e) { return !e.isDirectory; });
    auto local = fileCursor(local_, [](const LocalItem& e) { return !e.isDirectory; });
    auto remote = fileCursor(remote_.items, [](const RemoteItem& e) { return !isFolder(e); });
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
void ReconcilePass::reconcileFiles() {
    reserveStatusLines();
    forEachFilePath([this](const std::string& key, const BaselineItem* base, const LocalItem* local,
                           const RemoteItem* remote) {
        attempt(key, [&] {
            try {
                reconcileFile(key, base, local, remote);
            } catch (...) {
                settleWaiting();
                throw;
            }
        });
    });
    settleWaiting();
    workers_.reset();
}

// Room for a line per file path and per folder of any view, so that the list is not
// moved to a larger block, twice its size, while every view of the pass is in memory.
void ReconcilePass::reserveStatusLines() {
    std::size_t lines = 0, bytes = 0;
    auto count = [&](std::string_view key) {
        ++lines;
        bytes += key.size();
    };
    forEachFilePath([&](const std::string& key, const BaselineItem*, const LocalItem*, const RemoteItem*) { count(key); });
    for (const auto& [key, base] : baseline_)
        if (base.isDirectory) count(key);
    for (const auto& [key, local] : local_)
        if (local.isDirectory) count(key);
    for (const auto& [key, item] : remote_.items)
        if (isFolder(item)) count(key);
    summary_.fileStatuses.reserve(lines, bytes);
}

void ReconcilePass::reconcileFile(const std::string& key, const BaselineItem* base, const LocalItem* local,
                                  const RemoteItem* remote) {
    if (!base && local && !remote && insideRemotelyDeleted(key)) return;  // no parent to go into
    const FileRow& row = pickFileRow(fileFacts(base, local, remote, engine_.readOnly()));
    KeyedPath path = spell(key, local, remote);
    if (isDownloadOnly(row)) return stageDownload(row, std::move(path), local, *remote);
    if (row.steps.empty() && !waiting_.empty()) return wait(row, std::move(path), local);
    settleWaiting();
    for (FileStep step : row.steps)
        if (!carryOut(step, path, base, local, remote)) return leaveForNextPass(key);
    noteKnown(row, path, local);
    record(path.localName, row.state, row.detail, row.counters);
}

bool ReconcilePass::carryOut(FileStep step, const KeyedPath& path, const BaselineItem* base,
                             const LocalItem* local, const RemoteItem* remote) {
    // Every step is checked against links on the local way, the remote ones too: a local
    // absence seen through a link is no evidence of a deletion.
    guardedLocation(path.localName);
    switch (step) {
    case FileStep::PreserveLocal:
        engine_.preserveLocal(path.localName, localConflictsLabel);
        // Kept safe: should the download fail, the next pass may simply download. The
        // remote side counts as changed until it holds what the local file holds: with
        // the old etag, a local change the remote side never had (a read-only binding's)
        // would read as in sync.
        known_[path.key] = {path.localName, local->signature(), etagUnknown};
        return true;
    case FileStep::DownloadRemote: {
        // Replaces the local file only while it is what the scan saw.
        const std::optional<LocalEntry> seen = local ? std::optional(local->entry()) : std::nullopt;
        const DownloadResult got = engine_.downloadFile(remote->entry(), path.localName, seen ? &*seen : nullptr);
        if (got.committed()) noteDownloaded(path, got, *remote);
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

// Any other failed upload ends the pass, which then never reads the moved-from manifest.
bool ReconcilePass::upload(const LocalEntry& local, const std::optional<std::string>& remoteETag,
                           const std::string& remotePath) {
    try {
        manifest_ = engine_.uploadFile(local, remoteETag, std::move(manifest_), remotePath);
        return true;
    } catch (UploadSourceChangedError& changed) {
        manifest_ = std::move(changed.manifest);
        return false;
    }
}

void ReconcilePass::noteDownloaded(const KeyedPath& path, const DownloadResult& got, const RemoteItem& remote) {
    known_[path.key] = {path.localName, signatureAfterDownload(path.localName, got), std::string(remote.etag)};
}

// No line and no counter: nothing happened to the path that the user would miss.
void ReconcilePass::leaveForNextPass(const std::string& key) {
    KnownFile left;
    left.leftForNextPass = true;
    known_[key] = std::move(left);
}

// What the close may trust for this path. Paths found in sync need no note: the first
// scan and listing still hold what the pass saw.
void ReconcilePass::noteKnown(const FileRow& row, const KeyedPath& path, const LocalItem* local) {
    if (hasStep(row, FileStep::DownloadRemote))
        return;  // noted when the download was put in place
    if (hasStep(row, FileStep::UploadNew) || hasStep(row, FileStep::UploadOverBaseline))
        known_[path.key] = {path.localName, local->signature(), {}, true, local->size, local->mtimeNs};
    else
        known_.erase(path.key);
}

}  // namespace zelu
