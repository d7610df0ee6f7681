/*
 * Answers what the scan and the listing showed for a path, first from the whole views and, after
 * release(), from compact records copied out of them. Phases read the views directly until then;
 * showedFile() hides the change from its callers, who ask in ascending key order.
 */
#include "sync/pass/FirstViews.h"

#include "sync/pass/PassLedger.h"
#include "sync/records/PathKeys.h"

namespace zelu {

void FirstViews::take(RemoteView remote, LocalView local) {
    remote_ = std::move(remote);
    local_ = std::move(local);
}

void FirstViews::hide(const PassLedger& ledger) {
    ledger.hide(local_);
    ledger.hide(remote_);
}

void FirstViews::hideRemote(const PassLedger& ledger) { ledger.hide(remote_); }

std::string FirstViews::shownPath(const std::string& key) const {
    const LocalItem* local = local_.find(key);
    const RemoteItem* remote = remote_.find(key);
    return std::string(local ? local->path : remote ? remote->path : std::string_view(key));
}

void FirstViews::release() {
    AscendingFinder remoteAt(remote_.items);
    // The scan is walked in key order, as this finder needs. A folder on either side leaves no
    // record for its path.
    for (const auto& [key, local] : local_) {
        if (local.isDirectory) continue;
        const RemoteItem* remote = remoteAt.find(key);
        if (remote && !isFolder(*remote)) firstSeen_.add(key, {remote->etag, local.size, local.mtimeNs});
    }
    local_.releaseItems();
    remote_.items.releaseItems();
}

std::optional<BaselineEntry> FirstViewsAt::showedFile(std::string_view key) {
    // Nothing is kept before release(), so earlier calls fall through to the views.
    if (const FirstSeenFile* kept = kept_.find(key))
        return BaselineEntry{LocalEntry::localSignature(false, kept->size, kept->mtimeNs), std::string(kept->etag), false};
    const LocalItem* local = local_.find(key);
    const RemoteItem* remote = remote_.find(key);
    if (!local || local->isDirectory || !remote || isFolder(*remote)) return std::nullopt;
    return BaselineEntry{local->signature(), std::string(remote->etag), false};
}

}  // namespace zelu
