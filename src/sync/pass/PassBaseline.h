// The manifest a pass works with: the baseline it started from, keyed for the phases and
// as the manifest spells it for the close, and the working manifest whose pending
// uploads the uploads replace.
//
// One copy of the baseline serves as both where it can: the loaded entries become the
// keyed view when every key is already composed and nothing is hidden from the pass
// (take()). Otherwise the view is keyed and screened apart, and the loaded entries keep
// the manifest's own spelling of every entry for the close. The entries the pass started
// with stay as loaded until the closing write succeeds: a pass whose closing write fails
// records its progress against them.
//
// The close writes nothing when the store still holds the loaded manifest and the pass
// kept it; a few changes go to the journal (ManifestStore::recordChangesWithin()).
#pragma once

#include <map>
#include <string>

#include "sync/manifest/ManifestStore.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

class PassLedger;

class PassBaseline {
public:
    // Runs beside the first listing and scan: it touches nothing they do.
    void load(const ManifestStore& store);
    // Keys the loaded entries, hiding what the ledger knows to be unknown.
    void take(const PassLedger& ledger);
    // Hides what the ledger has come to know to be unknown since take().
    void hide(const PassLedger& ledger);

    // The baseline by key, for the phases.
    const BaselineView& byKey() const { return baseline_; }
    // The entries the pass started with, as the manifest spells them.
    const BaselineView& loaded() const { return baselineIsLoaded_ ? baseline_ : loaded_; }

    // The working manifest: uploads take it and hand it back with their pending records.
    SyncManifest& working() { return manifest_; }
    const std::map<std::string, PendingUpload>& pendingUploads() const { return manifest_.pendingUploads; }
    const std::map<std::string, PendingUpload>& loadedPendingUploads() const { return loadedPending_; }
    // The store already holds the manifest as loaded (the file and a journal within its
    // share), and the pending uploads are as loaded: a close that keeps the loaded
    // entries has nothing to write.
    bool storeIsCurrent(const ManifestStore& store) const;
    // Journal records written now extend exactly the manifest as loaded.
    bool extendable() const { return manifestExtendable_; }
    // Where the baseline came from: the file, the last good one, or none could be read.
    ManifestSource source() const { return source_; }

private:
    SyncManifest manifest_;   // working manifest; uploads replace it
    bool manifestExtendable_ = false;  // the file and its journal held manifest_ when loaded
    ManifestSource source_ = ManifestSource::None;
    std::map<std::string, PendingUpload> loadedPending_;
    BaselineView loaded_;     // the manifest's entries as loaded, as it spells them; manifest_'s are empty
    BaselineView baseline_;   // the same by key, its texts in loaded_
    bool baselineIsLoaded_ = false;  // baseline_ is the loaded entries, and loaded_ is empty
};

}  // namespace zelu
