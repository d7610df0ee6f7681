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
#include "sync/FileDecisionTable.h"
#include "sync/ReconcilePass.h"

namespace zelu {

void ReconcilePass::close() {
    const auto [remote3, local3] = listAndScan();
    closeOn(remote3, local3);
}

void ReconcilePass::closeOn(const RemoteView& remote3, const LocalView& local3) {
    std::map<std::string, BaselineEntry> closing = closingBaseline(remote3, local3);
    keepUnknownBaseline(closing);  // reads the entries the pass started with
    keepSkippedBaseline(closing);
    if (manifestUnchanged(closing)) return;
    manifest_.entries = std::move(closing);
    engine_.saveManifest(manifest_);
}

// Nothing to write when the file already holds exactly the closing manifest: it was
// whole when loaded, no journal has grown beside it since, and neither map moved.
bool ReconcilePass::manifestUnchanged(const std::map<std::string, BaselineEntry>& closing) const {
    return manifestFileIsWhole_ && !engine_.manifestStore().hasJournal() && manifest_.pendingUploads == loadedPending_ &&
           closing == manifest_.entries;
}

std::map<std::string, BaselineEntry> ReconcilePass::closingBaseline(const RemoteView& remote3,
                                                                   const LocalView& local3) const {
    std::map<std::string, BaselineEntry> entries;
    for (const auto& [key, item] : remote3.items) {
        auto local = local3.find(key);
        if (local == local3.end()) continue;
        if (auto settled = settledEntry(key, item.entry, local->second)) {
            entries.emplace_hint(entries.end(), local->second.path, std::move(*settled));
        } else if (auto previous = baseline_.find(key); previous != baseline_.end()) {
            entries.emplace_hint(entries.end(), local->second.path, previous->second);
        }
    }
    return entries;
}

std::optional<BaselineEntry> ReconcilePass::settledEntry(const std::string& key, const RemoteEntry& remote,
                                                         const LocalEntry& local) const {
    if (isFolder(remote) != local.isDirectory) return std::nullopt;  // kinds parted meanwhile
    BaselineEntry entry{local.signature(), remote.etag, isFolder(remote)};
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
    auto first = local_.find(key);
    const RemoteEntry* firstRemote = remote_.find(key);
    const bool localAsSeen = first != local_.end() && !first->second.isDirectory &&
                             sameText(entry.localSignature, first->second.signature());
    const bool remoteAsSeen = firstRemote && !isFolder(*firstRemote) && sameText(remote.etag, firstRemote->etag);
    if (localAsSeen && remoteAsSeen) return entry;
    return std::nullopt;
}

// The baseline a transfer leaves: what the pass received or sent. An upload's etag is
// known only from a listing; until one shows it, the entry says the remote side holds
// the uploaded size and time.
BaselineEntry ReconcilePass::knownEntry(const KnownFile& known) const {
    return {known.localSignature, known.uploaded ? etagUnknown : known.remoteETag, false};
}

// A pass that ends early writes what it transferred into the baseline it started from,
// with the pending uploads as the last upload saved them, so the next pass finds no
// conflict, no recovery copy and no second download in its own work. When that write
// fails too, the pass's own error is the one to report: the next pass then starts from
// the older baseline and meets its initial match instead.
void ReconcilePass::keepProgress() const noexcept {
    if (known_.empty()) return;
    try {
        SyncManifest kept = engine_.loadManifest();
        for (auto it = kept.entries.begin(); it != kept.entries.end();) {
            auto known = known_.find(pathKey(it->first));
            it = known != known_.end() && !known->second.localSignature.empty() ? kept.entries.erase(it) : std::next(it);
        }
        for (const auto& [key, known] : known_)
            if (!known.localSignature.empty()) kept.entries.insert_or_assign(known.localName, knownEntry(known));
        engine_.saveManifest(kept);
    } catch (...) {
    }
}

}  // namespace zelu
