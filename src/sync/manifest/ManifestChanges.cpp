/*
 * Lists the journal records that lead from one manifest to another. Baseline entries are compared
 * in a single merge that names only differences, while pending uploads are looked up by path,
 * removals first and then each one of the target.
 */
#include "sync/manifest/ManifestChanges.h"

namespace zelu {

namespace {

// Both views are sorted by path: one walk side by side.
void entryChanges(const BaselineView& from, const BaselineView& to, ManifestChanges& changes) {
    auto a = from.begin();
    auto b = to.begin();
    while (a != from.end() || b != to.end()) {
        // The smaller path is missing on the other side. From {a, c} to {b, c}: a is removed, b is
        // set, and c is named only if its record differs.
        if (b == to.end() || (a != from.end() && a->first < b->first)) {
            changes.entries.emplace_back(std::string(a->first), std::nullopt);
            ++a;
        } else if (a == from.end() || b->first < a->first) {
            changes.entries.emplace_back(std::string(b->first), b->second.entry());
            ++b;
        } else {
            if (!(a->second == b->second)) changes.entries.emplace_back(std::string(b->first), b->second.entry());
            ++a;
            ++b;
        }
    }
}

}  // namespace

ManifestChanges manifestChanges(const BaselineView& from, const BaselineView& to,
                                const std::map<std::string, PendingUpload>& fromPending,
                                const std::map<std::string, PendingUpload>& toPending) {
    ManifestChanges changes;
    entryChanges(from, to, changes);
    for (const auto& [path, pending] : fromPending)
        if (!toPending.contains(path)) changes.pendingUploads.emplace_back(path, std::nullopt);
    for (const auto& [path, pending] : toPending) changes.pendingUploads.emplace_back(path, pending);
    return changes;
}

}  // namespace zelu
