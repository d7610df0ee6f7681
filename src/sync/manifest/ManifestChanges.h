// What tells one manifest from another as journal records: the entries set or removed,
// and the pending uploads, so that a close that changed a few paths of a large baseline
// writes those paths and not the whole file.
//
//   ManifestChanges c = manifestChanges(loaded, closed, loadedPending, pending);
//   if (!store.recordChangesWithin(c)) store.save(closed, pending);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

struct ManifestChanges {
    std::vector<std::pair<std::string, std::optional<BaselineEntry>>> entries;
    std::vector<std::pair<std::string, std::optional<PendingUpload>>> pendingUploads;
    bool empty() const { return entries.empty() && pendingUploads.empty(); }
};

// The records that turn `from` into `to`: each entry that `to` adds or changes, and a
// removal for each it lacks (both settled views). Every pending upload of `to` is named
// with its record, changed or not, and each one only `from` had is removed: the uploads
// of a pass record their own changes as they go, and naming them all again makes the
// journal end on exactly `to` whatever order those came in.
ManifestChanges manifestChanges(const BaselineView& from, const BaselineView& to,
                                const std::map<std::string, PendingUpload>& fromPending,
                                const std::map<std::string, PendingUpload>& toPending);

}  // namespace zelu
