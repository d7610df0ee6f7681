/*
 * Copies baseline entries into a view's own arena and turns a loaded manifest back into whole
 * records.
 */
#include "sync/records/BaselineItems.h"

#include <utility>

namespace zelu {

void addBaseline(BaselineView& view, std::string_view path, const BaselineEntry& entry) {
    view.add(view.keep(path), BaselineItem{view.keep(entry.localSignature), view.keep(entry.remoteETag), entry.isDirectory});
}

SyncManifest CompactManifest::expanded() && {
    SyncManifest whole;
    // The view is sorted by key, so the end hint makes each insertion constant time.
    for (const auto& [path, item] : entries) whole.entries.emplace_hint(whole.entries.end(), path, item.entry());
    whole.pendingUploads = std::move(pendingUploads);
    entries = {};
    return whole;
}

}  // namespace zelu
