// The baseline in compact form, as a pass holds it: BaselineItem is one BaselineEntry
// whose texts live in its view, BaselineView the entries in one sorted array
// (KeyedItems), and CompactManifest the manifest as it is loaded, its entries in such a
// view under the manifest's own spelling of each path.
//
// A large binding's baseline is the largest of a pass's views; a std::map of whole
// records would cost a heap node, a key and two strings per entry.
//
//   CompactManifest m = readCompactManifest(text);     // ManifestJSON.h
//   if (const BaselineItem* base = m.entries.find("a.txt")) ... base->localSignature ...
//   SyncManifest whole = std::move(m).expanded();     // the records' own form
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sync/records/KeyedItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

struct BaselineItem {
    std::string_view localSignature;
    std::string_view remoteETag;
    bool isDirectory = false;

    BaselineEntry entry() const { return {std::string(localSignature), std::string(remoteETag), isDirectory}; }
    bool operator==(const BaselineItem&) const = default;
    bool operator==(const BaselineEntry& e) const {
        return localSignature == e.localSignature && remoteETag == e.remoteETag && isDirectory == e.isDirectory;
    }
};

using BaselineView = KeyedItems<BaselineItem>;

// Adds `entry` under `path`, its texts kept in the view.
void addBaseline(BaselineView& view, std::string_view path, const BaselineEntry& entry);

// Adds to the settled `view` each item of `from` whose path `keep` accepts and the view
// lacks, and settles it again; the added items' texts stay in `from`.
template <class Keep>
void addMissing(BaselineView& view, const BaselineView& from, Keep keep) {
    std::vector<BaselineView::value_type> missing;
    for (const auto& [path, item] : from)
        if (keep(path) && !view.contains(path)) missing.emplace_back(path, item);
    if (missing.empty()) return;
    for (const auto& [path, item] : missing) view.add(path, item);
    view.settleKeepingLast();
}

// Whether the two views hold the same entries under the same paths.
inline bool sameEntries(const BaselineView& a, const BaselineView& b) { return std::ranges::equal(a, b); }

struct CompactManifest {
    BaselineView entries;  // settled: sorted, one item per path
    std::map<std::string, PendingUpload> pendingUploads;

    SyncManifest expanded() &&;
};

}  // namespace zelu
