#include "sync/pass/PassBaseline.h"

#include <algorithm>

#include "sync/pass/PassLedger.h"
#include "sync/pass/PassViews.h"
#include "sync/records/PathKeys.h"

namespace zelu {

void PassBaseline::load(const ManifestStore& store) {
    LoadedManifest loaded = store.loadWithState();
    loaded_ = std::move(loaded.manifest.entries);
    manifest_.pendingUploads = std::move(loaded.manifest.pendingUploads);
    manifestExtendable_ = loaded.extendable;
    source_ = loaded.source;
    loadedPending_ = manifest_.pendingUploads;
}

void PassBaseline::take(const PassLedger& ledger) {
    baselineIsLoaded_ = !ledger.hidesBaseline() &&
                        std::all_of(loaded_.begin(), loaded_.end(), [](const auto& e) { return isComposedKey(e.first); });
    if (baselineIsLoaded_) {
        baseline_ = std::move(loaded_);
        loaded_ = {};
    } else {
        baseline_ = keyBaseline(loaded_);
        ledger.hide(baseline_);
    }
}

// The view stops serving as the loaded entries before anything is hidden from it.
void PassBaseline::hide(const PassLedger& ledger) {
    if (baselineIsLoaded_) {
        loaded_ = std::move(baseline_);
        baseline_ = keyBaseline(loaded_);
        baselineIsLoaded_ = false;
    }
    ledger.hide(baseline_);
}

// The uploads record their pending changes in the journal as they go; with the pending
// uploads back as loaded, the journal ends on the manifest as loaded.
bool PassBaseline::storeIsCurrent(const ManifestStore& store) const {
    return manifestExtendable_ && manifest_.pendingUploads == loadedPending_ && store.journalWithinShare();
}

}  // namespace zelu
