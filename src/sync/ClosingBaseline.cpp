// The close of a pass: a last listing and scan become the new baseline, and the manifest
// is written, the pass's only write of it.
//
// A path on both sides enters the baseline as the last listing and scan show it only
// when that is what the pass itself saw or produced there; a path changed on either side
// while the pass ran keeps its previous entry (or stays without one), so the next pass
// still sees the change. Folders need no such check: their baseline records presence.
#include "sync/ReconcilePass.h"

namespace zelu {

void ReconcilePass::close() {
    RemoteView remote3 = listRemote();
    const LocalView local3 = scanLocal();
    hideUnknown(remote3);  // the scan may have met a folder it could not list
    std::map<std::string, BaselineEntry> closing = closingBaseline(remote3, local3);
    keepUnknownBaseline(closing);  // reads the entries the pass started with
    manifest_.entries = std::move(closing);
    engine_.saveManifest(manifest_);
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

    bool localAsKnown = false, remoteAsKnown = false;
    if (auto known = known_.find(key); known != known_.end()) {
        const KnownFile& k = known->second;
        if (k.leftForNextPass) return std::nullopt;
        localAsKnown = !k.localSignature.empty() && sameText(entry.localSignature, k.localSignature);
        // The service names a new etag for an upload; it is ours when size and time are.
        remoteAsKnown = k.uploaded ? remote.size_bytes == k.uploadedSize && remote.mtime_ns == k.uploadedMtimeNs
                                   : sameText(remote.etag, k.remoteETag);
    } else {
        // Found in sync: the first scan and listing hold what the pass saw.
        auto first = local_.find(key);
        const RemoteEntry* firstRemote = remote_.find(key);
        localAsKnown = first != local_.end() && !first->second.isDirectory &&
                       sameText(entry.localSignature, first->second.signature());
        remoteAsKnown = firstRemote && !isFolder(*firstRemote) && sameText(remote.etag, firstRemote->etag);
    }
    if (localAsKnown && remoteAsKnown) return entry;
    return std::nullopt;
}

}  // namespace zelu
