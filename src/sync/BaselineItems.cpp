/*
 * Carries baseline entries between the map form that the manifest uses and the compact view, and
 * compares the two forms. Comparison goes position by position, so both sides must be sorted by
 * path in the same way.
 */
#include "sync/BaselineItems.h"

#include <algorithm>
#include <utility>

namespace zelu {

void addBaseline(BaselineView& view, std::string_view path, const BaselineEntry& entry) {
    view.add(view.keep(path), BaselineItem{view.keep(entry.localSignature), view.keep(entry.remoteETag), entry.isDirectory});
}

bool sameEntries(const std::map<std::string, BaselineEntry>& entries, const BaselineView& view) {
    // The sizes are compared first because this form of std::equal has no end for the view and
    // would read past it.
    return entries.size() == view.size() &&
           std::equal(entries.begin(), entries.end(), view.begin(), [](const auto& e, const auto& v) {
               return e.first == v.first && v.second == e.second;
           });
}

bool sameEntries(const BaselineView& a, const BaselineView& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second.localSignature == y.second.localSignature &&
                      x.second.remoteETag == y.second.remoteETag && x.second.isDirectory == y.second.isDirectory;
           });
}

// Callable on an expiring manifest only, since it empties the object it expands.
SyncManifest CompactManifest::expanded() && {
    SyncManifest whole;
    // The end hint makes each insert cheap while paths arrive in ascending order.
    for (const auto& [path, item] : entries) whole.entries.emplace_hint(whole.entries.end(), path, item.entry());
    whole.pendingUploads = std::move(pendingUploads);
    entries = {};
    return whole;
}

}  // namespace zelu
