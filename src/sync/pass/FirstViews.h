// The first listing and scan of a pass, which every phase up to the folder deletions
// reads, and what the close keeps of them once they are let go (release()).
//
// The scan is the one kind conflicts leave: each resolution takes a fresh one
// (rescanned()). Before the close takes its own listing and scan, release() keeps only
// the size, time and etag of each path both showed as a file, so that a pass that did
// work holds one listing and one scan at a time; FirstViewsAt answers from either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/pass/PassViews.h"
#include "sync/records/AscendingFinder.h"
#include "sync/records/KeyedItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

class PassLedger;

// What the first scan and listing showed of a path both held as a file, kept for the
// close once the views themselves are let go; the texts stay in their arenas.
struct FirstSeenFile {
    std::string_view etag;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// Lookups in the first listing and scan, for keys taken in ascending order: in the views
// themselves, or in what was kept of them once they were let go.
class FirstViewsAt {
public:
    FirstViewsAt(const LocalView& local, const KeyedItems<RemoteItem>& remote, const KeyedItems<FirstSeenFile>& kept)
        : local_(local), remote_(remote), kept_(kept) {}
    // What both showed at `key` when both showed a file: the local signature and the
    // remote etag, as a baseline entry.
    std::optional<BaselineEntry> showedFile(std::string_view key);

private:
    AscendingFinder<LocalView> local_;
    AscendingFinder<KeyedItems<RemoteItem>> remote_;
    AscendingFinder<KeyedItems<FirstSeenFile>> kept_;
};

class FirstViews {
public:
    void take(RemoteView remote, LocalView local);
    const RemoteView& remote() const { return remote_; }
    const LocalView& local() const { return local_; }
    // A fresh scan takes the place of the first one.
    void rescanned(LocalView local) { local_ = std::move(local); }
    // Hides what the ledger now knows to be unknown from both views, or from the listing.
    void hide(const PassLedger& ledger);
    void hideRemote(const PassLedger& ledger);
    // A key as the pass shows it: the disk's spelling, else the service's.
    std::string shownPath(const std::string& key) const;

    void release();
    FirstViewsAt at() const { return FirstViewsAt(local_, remote_.items, firstSeen_); }

private:
    RemoteView remote_;
    LocalView local_;
    KeyedItems<FirstSeenFile> firstSeen_;  // what the close reads of the two, once they are let go
};

}  // namespace zelu
