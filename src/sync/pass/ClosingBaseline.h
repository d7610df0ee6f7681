// The close of a pass: a last listing and scan become the new baseline, and the manifest
// is written unless nothing changed: a few changed entries as journal records, more as
// the whole file, the pass's only whole write of it.
//
// A path found in sync enters the baseline as the first listing and scan showed it, the
// state the pass found in sync, so a change made on either side meanwhile reads as that
// side's change in the next pass. A file the pass transferred enters as the pass
// left it (KnownFiles.h). Folders need no such check: their baseline records presence.
// Paths the ledger left out keep their previous entries.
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

private:
    BaselineView closingBaseline(const RemoteView& remote, const LocalView& local) const;
    void write(const BaselineView& closed) const;
    std::optional<BaselineEntry> settledEntry(std::string_view key, const RemoteItem& remote,
                                              const LocalItem& local, FirstViewsAt& firstAt) const;
    // Whether the closing baseline would be exactly `entries`, worked out without building it.
    bool closingMatches(const RemoteView& remote, const LocalView& local, const BaselineView& entries) const;
    bool forEachClosingEntry(const RemoteView& remote, const LocalView& local,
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
