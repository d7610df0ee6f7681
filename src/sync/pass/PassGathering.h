// The listings and scans of a pass, gathered into their views and screened through the
// ledger: what lies below an unknown folder is hidden, and remote paths the local side
// cannot hold (too long, a file and a folder at one path) are skipped, each reported by
// the first listing only.
//
// Each listing downloads on a thread of its own while the local folder is scanned
// (listAndScan()); the listing's thread carries the pass's cancellation.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "sync/pass/PassViews.h"

namespace zelu {

class PassLedger;
class SyncEngine;

class PassGathering {
public:
    PassGathering(const SyncEngine& engine, PassLedger& ledger);

    RemoteView listRemote(bool first = false);
    // The listing, unless the service says it is still the one `since` came with: then
    // nothing. Not screened yet: listAndScan() takes it as the first listing.
    std::optional<RemoteView> listIfChanged(const ListingValidator& since);
    // Folders the scan could not list go into the ledger. The first scan also sweeps the
    // download staging files a stopped client left behind, and skips, each with its
    // line, the items whose names the client never sends (NameRule.h); later scans
    // leave them out as well, silently.
    LocalView scanLocal(bool first = false);
    // The ScanDigest of the last first scan.
    const std::string& firstScanDigest() const { return firstScanDigest_; }
    // The ScanDigest of the folder as a first scan would find it (staging files swept),
    // with no view built; none when the walk met a folder it could not list, which only a
    // first scan tells.
    std::optional<std::string> digestLocal();
    // A listing and a scan at once, the listing on a thread of its own; `meanwhile` runs
    // on a third one, and must touch nothing the scan or the listing does.
    // With `listed`, that listing serves and only the scan runs.
    std::pair<RemoteView, LocalView> listAndScan(bool first = false, const std::function<void()>& meanwhile = {},
                                                 std::optional<RemoteView> listed = std::nullopt);

private:
    RemoteView gathered(RemoteView view, bool first);
    void screenRemote(RemoteView& view, bool report);

    const SyncEngine& engine_;
    PassLedger& ledger_;
    std::size_t localNameLimit_;  // bytes one piece of a local name may take
    std::string firstScanDigest_;
};

}  // namespace zelu
