#include "sync/pass/ClosingBaseline.h"

#include "sync/SyncEngine.h"
#include "sync/manifest/ManifestChanges.h"
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/KnownFiles.h"
#include "sync/pass/PassBaseline.h"
#include "sync/pass/PassGathering.h"
#include "sync/pass/PassLedger.h"
#include "sync/local/LocalPaths.h"
#include "sync/local/LocalScan.h"
#include "sync/records/AscendingFinder.h"

namespace zelu {

namespace {

// `path` below the open root as a scan would report it; none when it is not there.
std::optional<LocalEntry> readLocalItemAt(int root, const std::string& path) {
    const ItemPlace place = openItemPlace(root, path, /*createFolders=*/false);
    if (!place.folder) return std::nullopt;
    return readLocalItem(place.folder.get(), place.name, path);
}

}  // namespace

ClosingBaseline::ClosingBaseline(const SyncEngine& engine, FirstViews& views, const PassBaseline& baseline,
                                 const PassLedger& ledger, const KnownFiles& known, PassGathering& gathering)
    : engine_(engine), views_(views), baseline_(baseline), ledger_(ledger), known_(known), gathering_(gathering) {}

// The first listing and scan give way to the little the close reads of them first.
void ClosingBaseline::close() {
    views_.release();
    const auto [remote3, local3] = gathering_.listAndScan();
    closeOn(remote3, local3);
}

// Nothing is written when the store already holds exactly the closing manifest: it
// held the manifest as loaded, its journal is within its share, and neither map moved.
// Where no entry is kept from the manifest as it was, the closing baseline is compared
// entry by entry as it is worked out, and only built when it differs. The entries the
// pass started with stay as loaded until the write succeeds: a pass whose closing write
// fails records its progress against them.
void ClosingBaseline::closeOn(const RemoteView& remote3, const LocalView& local3) {
    const bool storeCurrent = baseline_.storeIsCurrent(engine_.manifestStore());
    if (storeCurrent && !ledger_.keepsEntries() && closingMatches(remote3, local3, baseline_.loaded())) return;
    settle(closingBaseline(remote3, local3, /*firstViews=*/false), storeCurrent);
}

// The first views are whole here: nothing let them go.
void ClosingBaseline::closeOnWork() {
    BaselineView closed = closingBaseline(views_.remote(), views_.local(), /*firstViews=*/true);
    addWork(closed);
    closed.settleKeepingLast();
    settle(std::move(closed), baseline_.storeIsCurrent(engine_.manifestStore()));
}

// A file the pass moved enters as it left it, a folder it made while it is still a
// folder here; either one the first views show on both sides is already in.
void ClosingBaseline::addWork(BaselineView& entries) const {
    const RemoteView& remote = views_.remote();
    const LocalView& local = views_.local();
    auto onBothSides = [&](std::string_view key) { return remote.find(key) && local.find(key); };
    known_.forEachLeft([&](const std::string& key, const KnownFile& known) {
        if (!onBothSides(key)) addBaseline(entries, known.localName, KnownFiles::entryOf(known));
    });
    const RootFolder root = engine_.rootFolder();
    for (const auto& [key, folder] : known_.madeFolders()) {
        if (onBothSides(key)) continue;
        const std::optional<LocalEntry> now = readLocalItemAt(root.get(), folder.localName);
        if (now && now->isDirectory) addBaseline(entries, folder.localName, {now->signature(), folder.remoteETag, true});
    }
}

void ClosingBaseline::settle(BaselineView closed, bool storeCurrent) const {
    ledger_.keepLeftOutBaseline(closed, baseline_.loaded());
    known_.keepIn(closed, [this](const std::string& key) { return ledger_.isSkipped(key); });
    if (storeCurrent && sameEntries(closed, baseline_.loaded())) return;
    write(closed);
}

// The changes as journal records while the journal has room for them, else the whole
// file, which folds the journal in.
void ClosingBaseline::write(const BaselineView& closed) const {
    const ManifestStore& store = engine_.manifestStore();
    if (baseline_.extendable() &&
        store.recordChangesWithin(manifestChanges(baseline_.loaded(), closed, baseline_.loadedPendingUploads(),
                                                  baseline_.pendingUploads())))
        return;
    engine_.saveManifest(closed, baseline_.pendingUploads());
}

bool ClosingBaseline::closingMatches(const RemoteView& remote3, const LocalView& local3,
                                     const BaselineView& entries) const {
    std::size_t matched = 0;
    AscendingFinder entriesAt(entries);
    // A folder's entry records presence (see the header).
    auto records = [](const BaselineItem& found, const BaselineEntry& entry) {
        return entry.isDirectory ? found.isDirectory : found == entry;
    };
    const bool same = forEachClosingEntry(remote3, local3, /*firstViews=*/false, [&](const std::string& path, BaselineEntry&& entry) {
        const BaselineItem* found = entriesAt.find(path);
        if (!found || !records(*found, entry)) return false;
        ++matched;
        return true;
    });
    return same && matched == entries.size();
}

// Under the disk's spelling of each path, which need not sort as the keys do.
BaselineView ClosingBaseline::closingBaseline(const RemoteView& remote3, const LocalView& local3, bool firstViews) const {
    BaselineView entries;
    forEachClosingEntry(remote3, local3, firstViews, [&entries](const std::string& path, BaselineEntry&& entry) {
        addBaseline(entries, path, entry);
        return true;
    });
    entries.settleKeepingLast();
    return entries;
}

// Visits the closing baseline's entries by their disk spelling until `visit` says stop;
// false when it did.
bool ClosingBaseline::forEachClosingEntry(const RemoteView& remote3, const LocalView& local3, bool firstViews,
                                          const std::function<bool(const std::string&, BaselineEntry&&)>& visit) const {
    AscendingFinder local3At(local3);
    AscendingFinder baselineAt(baseline_.byKey());
    FirstViewsAt firstAt = views_.at();
    for (const auto& [key, item] : remote3.items) {
        const LocalItem* local = local3At.find(key);
        if (!local) continue;
        std::optional<BaselineEntry> entry = settledEntry(key, item, *local, firstAt, firstViews);
        if (!entry)
            if (const BaselineItem* previous = baselineAt.find(key)) entry = previous->entry();
        if (entry && !visit(std::string(local->path), std::move(*entry))) return false;
    }
    return true;
}

std::optional<BaselineEntry> ClosingBaseline::settledEntry(std::string_view key, const RemoteItem& remote,
                                                           const LocalItem& local, FirstViewsAt& firstAt,
                                                           bool firstViews) const {
    if (isFolder(remote) != local.isDirectory) return std::nullopt;  // kinds parted meanwhile
    BaselineEntry entry{local.signature(), std::string(remote.etag), isFolder(remote)};
    if (entry.isDirectory) return entry;

    if (const KnownFile* known = known_.find(key)) {
        const KnownFile& k = *known;
        if (k.leftForNextPass || k.localSignature.empty()) return std::nullopt;  // nothing regular was left there
        BaselineEntry left = KnownFiles::entryOf(k);
        if (firstViews) return left;  // the first listing shows what the pass found, not what it sent
        // The service names a new etag for an upload; it is ours when size and time are.
        const bool remoteAsKnown = k.uploaded ? remote.size_bytes == k.uploadedSize && remote.mtime_ns == k.uploadedMtimeNs
                                              : sameText(remote.etag, k.remoteETag);
        if (remoteAsKnown) left.remoteETag = remote.etag;
        return left;
    }
    // Found in sync: the first scan and listing hold what the pass saw, and that is the
    // baseline, also where either side changed since. The next pass then sees the change
    // as one, on the side where it was made: an edit made during the first pass of a
    // binding goes up instead of meeting the remote copy as an initial conflict.
    std::optional<BaselineEntry> seen = firstAt.showedFile(key);
    if (!seen) return std::nullopt;
    if (sameText(seen->localSignature, entry.localSignature) && sameText(seen->remoteETag, entry.remoteETag)) return entry;
    return seen;
}

// A pass that ends early records what it transferred in the manifest's journal, on top
// of the baseline it started from, so the next pass finds no conflict, no recovery copy
// and no second download in its own work. The records cost in proportion to that work,
// however large the baseline. When they cannot be written, the pass's own error is the
// one to report: the next pass then starts from the older baseline and meets its
// initial match instead.
void keepProgress(const SyncEngine& engine, const KnownFiles& known, const PassBaseline& baseline) noexcept {
    if (known.empty()) return;
    try {
        engine.manifestStore().recordEntries(known.progressChanges(baseline.loaded()));
    } catch (...) {
    }
}

}  // namespace zelu
