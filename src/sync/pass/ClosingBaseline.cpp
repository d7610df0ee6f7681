// The close of a pass: a last listing and scan become the new baseline, and the manifest
// file is written, the pass's only whole write of it, unless nothing changed.
//
// A path found in sync enters the baseline as the last listing and scan show it only
// when that is what the pass saw there; a path changed on either side meanwhile keeps its
// previous entry (or stays without one). A file the pass transferred enters as the pass
// left it: its own signature, and the etag the last listing shows when the remote side
// still holds what the pass received or sent, so a later change on either side is seen
// as one by the next pass, and the pass's own work is not. Folders need no such check:
// their baseline records presence.
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/ReconcilePass.h"
#include "sync/records/AscendingFinder.h"

namespace zelu {

void ReconcilePass::close() {
    releaseFirstViews();
    const auto [remote3, local3] = listAndScan();
    closeOn(remote3, local3);
}

// Before the last listing and scan, the first ones give way to the little the close
// reads of them, so that a pass that did work holds one listing and one scan at a time.
void ReconcilePass::releaseFirstViews() {
    AscendingFinder remoteAt(remote_.items);
    for (const auto& [key, local] : local_) {
        if (local.isDirectory) continue;
        const RemoteItem* remote = remoteAt.find(key);
        if (remote && !isFolder(*remote)) firstSeen_.add(key, {remote->etag, local.size, local.mtimeNs});
    }
    local_.releaseItems();
    remote_.items.releaseItems();
}

bool FirstViewsAt::showedFile(std::string_view key, const LocalItem& local, const RemoteItem& remote) {
    if (const FirstSeenFile* kept = kept_.find(key))
        return kept->size == local.size && kept->mtimeNs == local.mtimeNs && sameText(remote.etag, kept->etag);
    const LocalItem* first = local_.find(key);
    const RemoteItem* firstRemote = remote_.find(key);
    // A close on the first views finds the very items it holds: nothing to compare.
    const bool localAsSeen =
        first && !first->isDirectory && (first == &local || sameText(local.signature(), first->signature()));
    const bool remoteAsSeen =
        firstRemote && !isFolder(*firstRemote) && (firstRemote == &remote || sameText(remote.etag, firstRemote->etag));
    return localAsSeen && remoteAsSeen;
}

// Nothing is written when the file already holds exactly the closing manifest: it was
// whole when loaded, no journal has grown beside it since, and neither map moved. Where
// no entry is kept from the manifest as it was, the closing baseline is compared entry
// by entry as it is worked out, and only built when it differs. The entries the pass
// started with stay as loaded until the write succeeds: a pass whose closing write
// fails records its progress against them.
void ReconcilePass::closeOn(const RemoteView& remote3, const LocalView& local3) {
    const bool fileCurrent = manifestFileIsWhole_ && !engine_.manifestStore().hasJournal() &&
                             manifest_.pendingUploads == loadedPending_;
    const bool keepsEntries = !unknownFolders_.empty() || !unknownItems_.empty() || !skipped_.empty();
    if (fileCurrent && !keepsEntries && closingMatches(remote3, local3, loadedEntries())) return;
    BaselineView closed = closingBaseline(remote3, local3);
    keepUnknownBaseline(closed);  // reads the entries the pass started with
    keepSkippedBaseline(closed);
    if (fileCurrent && sameEntries(closed, loadedEntries())) return;
    engine_.saveManifest(closed, manifest_.pendingUploads);
}

bool ReconcilePass::closingMatches(const RemoteView& remote3, const LocalView& local3,
                                   const BaselineView& entries) const {
    std::size_t matched = 0;
    AscendingFinder entriesAt(entries);
    const bool same = forEachClosingEntry(remote3, local3, [&](const std::string& path, BaselineEntry&& entry) {
        const BaselineItem* found = entriesAt.find(path);
        if (!found || !(*found == entry)) return false;
        ++matched;
        return true;
    });
    return same && matched == entries.size();
}

// Under the disk's spelling of each path, which need not sort as the keys do.
BaselineView ReconcilePass::closingBaseline(const RemoteView& remote3, const LocalView& local3) const {
    BaselineView entries;
    forEachClosingEntry(remote3, local3, [&entries](const std::string& path, BaselineEntry&& entry) {
        addBaseline(entries, path, entry);
        return true;
    });
    entries.settleKeepingLast();
    return entries;
}

// Visits the closing baseline's entries by their disk spelling until `visit` says stop;
// false when it did.
bool ReconcilePass::forEachClosingEntry(const RemoteView& remote3, const LocalView& local3,
                                        const std::function<bool(const std::string&, BaselineEntry&&)>& visit) const {
    AscendingFinder local3At(local3);
    AscendingFinder baselineAt(baseline_);
    FirstViewsAt firstAt(local_, remote_.items, firstSeen_);
    for (const auto& [key, item] : remote3.items) {
        const LocalItem* local = local3At.find(key);
        if (!local) continue;
        std::optional<BaselineEntry> entry = settledEntry(key, item, *local, firstAt);
        if (!entry)
            if (const BaselineItem* previous = baselineAt.find(key)) entry = previous->entry();
        if (entry && !visit(std::string(local->path), std::move(*entry))) return false;
    }
    return true;
}

std::optional<BaselineEntry> ReconcilePass::settledEntry(std::string_view key, const RemoteItem& remote,
                                                         const LocalItem& local, FirstViewsAt& firstAt) const {
    if (isFolder(remote) != local.isDirectory) return std::nullopt;  // kinds parted meanwhile
    BaselineEntry entry{local.signature(), std::string(remote.etag), isFolder(remote)};
    if (entry.isDirectory) return entry;

    if (auto known = known_.find(key); known != known_.end()) {
        const KnownFile& k = known->second;
        if (k.leftForNextPass || k.localSignature.empty()) return std::nullopt;  // nothing regular was left there
        // The service names a new etag for an upload; it is ours when size and time are.
        const bool remoteAsKnown = k.uploaded ? remote.size_bytes == k.uploadedSize && remote.mtime_ns == k.uploadedMtimeNs
                                              : sameText(remote.etag, k.remoteETag);
        BaselineEntry left = knownEntry(k);
        if (remoteAsKnown) left.remoteETag = remote.etag;
        return left;
    }
    // Found in sync: the first scan and listing hold what the pass saw.
    if (firstAt.showedFile(key, local, remote)) return entry;
    return std::nullopt;
}

// The baseline a transfer leaves: what the pass received or sent. An upload's etag is
// known only from a listing; until one shows it, the entry says the remote side holds
// the uploaded size and time.
BaselineEntry ReconcilePass::knownEntry(const KnownFile& known) const {
    return {known.localSignature, known.uploaded ? etagUnknown : known.remoteETag, false};
}

// A pass that ends early records what it transferred in the manifest's journal, on top
// of the baseline it started from, so the next pass finds no conflict, no recovery copy
// and no second download in its own work. The records cost in proportion to that work,
// however large the baseline. When they cannot be written, the pass's own error is the
// one to report: the next pass then starts from the older baseline and meets its
// initial match instead.
void ReconcilePass::keepProgress() const noexcept {
    if (known_.empty()) return;
    try {
        ManifestStore::EntryChanges changes;
        // Another spelling of a path the pass settled gives way to the disk's.
        for (const auto& [path, entry] : loadedEntries())
            if (auto known = known_.find(pathKey(path));
                known != known_.end() && !known->second.localSignature.empty() && known->second.localName != path)
                changes.emplace_back(std::string(path), std::nullopt);
        for (const auto& [key, known] : known_)
            if (!known.localSignature.empty()) changes.emplace_back(known.localName, knownEntry(known));
        engine_.manifestStore().recordEntries(changes);
    } catch (...) {
    }
}

}  // namespace zelu
