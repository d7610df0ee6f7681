// The close of a pass: the views it ends on become the new baseline, and the manifest is
// written unless nothing changed: a few changed entries as journal records, more as the
// whole file, the pass's only whole write of it.
//
// A path found in sync enters the baseline as the first listing and scan showed it, the
// state the pass found in sync, so a change made on either side meanwhile reads as that
// side's change in the next pass. A file the pass transferred enters as the pass
// left it (KnownFiles.h). Folders need no such check: their baseline records presence,
// so a folder's entry that differs only in its time or etag is not written again.
// Paths the ledger left out keep their previous entries.
//
// What a later listing and scan would add to that is only which paths left a side, or
// changed kind, while the pass ran; the next pass meets those as changes made after this
// one, as it meets every change. So a pass that did work closes on its first views and
// what it did itself (closeOnWork()): the files it moved, the folders it made, and for
// an upload the etag its completion reply gave. Only a pass that deleted folders, whose
// own round of deletions works on a fresh listing and scan, closes on a last listing
// and scan (close()).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sync/pass/PassViews.h"
#include "sync/records/BaselineItems.h"

namespace zelu {

class FirstViews;
class FirstViewsAt;
class KnownFiles;
class PassBaseline;
class PassGathering;
class PassLedger;
class SyncEngine;

class ClosingBaseline {
public:
    ClosingBaseline(const SyncEngine& engine, FirstViews& views, const PassBaseline& baseline,
                    const PassLedger& ledger, const KnownFiles& known, PassGathering& gathering);
    // Lets the first views go, then closes on a last listing and scan.
    void close();
    // Closes on `remote` and `local`, which may be the first views themselves.
    void closeOn(const RemoteView& remote, const LocalView& local);
    // Closes on the first views and what the pass did: no listing, no scan.
    void closeOnWork();

private:
    BaselineView closingBaseline(const RemoteView& remote, const LocalView& local, bool firstViews) const;
    // The files the pass moved and the folders it made that the first views do not show
    // on both sides.
    void addWork(BaselineView& entries) const;
    void settle(BaselineView closed, bool storeCurrent) const;
    void write(const BaselineView& closed) const;
    std::optional<BaselineEntry> settledEntry(std::string_view key, const RemoteItem& remote,
                                              const LocalItem& local, FirstViewsAt& firstAt, bool firstViews) const;
    // Whether the closing baseline would record what `entries` records, worked out without
    // building it.
    bool closingMatches(const RemoteView& remote, const LocalView& local, const BaselineView& entries) const;
    // With `firstViews`, `remote` is the first listing, which shows no upload's new etag.
    bool forEachClosingEntry(const RemoteView& remote, const LocalView& local, bool firstViews,
                             const std::function<bool(const std::string&, BaselineEntry&&)>& visit) const;

    const SyncEngine& engine_;
    FirstViews& views_;
    const PassBaseline& baseline_;
    const PassLedger& ledger_;
    const KnownFiles& known_;
    PassGathering& gathering_;
};

// A pass that ends early records what it transferred in the manifest's journal, on top
// of the baseline it started from; a failure to write it is left unsaid, for the pass's
// own error is the one to report.
void keepProgress(const SyncEngine& engine, const KnownFiles& known, const PassBaseline& baseline) noexcept;

}  // namespace zelu
