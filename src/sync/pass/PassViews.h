// The three views a reconcile pass compares, each keyed by pathKey().
//
// RemoteView is built from one listing, entry by entry as it is decoded (RemoteGathering):
// entries whose path could leave the bound folder (isSafeRemotePath) or that the local
// scan would leave out (isExcludedFromSync) are kept out of `items`; their keys stay in
// `hiddenKeys` so that a folder holding only such items still counts as holding
// something. A path named twice, or twice up to Unicode normalization, keeps its first
// entry in list order; when the two differ in kind, the key is also noted in
// `kindClashes`. Its items are compact (RemoteItem): texts in the view's own arena.
//
// LocalView is gathered from a scan as the walk meets each item (LocalGathering), in the
// same compact form (LocalItem). LocalView and BaselineView re-key a scan and the
// manifest's entries; when two spellings meet on one key, the one already spelled as the
// key wins, otherwise the first in byte order. A re-keyed baseline keeps its texts in the
// view it was keyed from (keyBaseline), which must outlive it.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "service/ListingReceiver.h"
#include "service/ListingValidator.h"
#include "service/WireRecords.h"
#include "sync/local/LocalScan.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/KeyedItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

// One listed entry as a view keeps it; its texts live in the view. The fields are the
// wire record's; resource_id is not kept, as the pass never sends it back.
struct RemoteItem {
    std::string_view path;  // the service's own spelling
    std::string_view type;
    std::int64_t size_bytes = 0;
    std::int64_t mtime_ns = 0;
    std::string_view etag;
    std::size_t order = 0;  // position in the listing

    RemoteEntry entry() const;
};

struct RemoteView {
    KeyedItems<RemoteItem> items;
    std::set<std::string, std::less<>> hiddenKeys;
    std::vector<std::string> unsafePaths;  // in list order, as sent
    std::vector<std::string> unsendableETagPaths;  // safe paths left out for their etag
    std::set<std::string, std::less<>> kindClashes;  // keys listed both as a file and as a folder
    ListingValidator validator;  // the reply's own, for asking next time whether it changed

    const RemoteItem* find(std::string_view key) const { return items.find(key); }
    // True when any listed path, hidden ones included, lies below `key`.
    bool holdsContentBelow(std::string_view key, const std::set<std::string>& ignoring = {}) const;
    // The same for the key of the item at `at`, whose content can only follow it.
    bool holdsContentBelow(KeyedItems<RemoteItem>::const_iterator at) const;
};

// Builds a RemoteView from a listing's entries as they arrive.
class RemoteGathering final : public ListingReceiver {
public:
    void take(RemoteEntry&& entry) override;
    void restart() override;
    void expect(std::size_t entries) override;
    RemoteView finish();

private:
    RemoteView view_;
    std::size_t taken_ = 0;
};

// One scanned item as a view keeps it; the fields are LocalEntry's.
struct LocalItem {
    std::string_view path;  // the disk's spelling
    bool isDirectory = false;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;

    std::string signature() const { return LocalEntry::localSignature(isDirectory, size, mtimeNs); }
    LocalEntry entry() const { return {std::string(path), isDirectory, size, mtimeNs}; }
};

using LocalView = KeyedItems<LocalItem>;

// Builds a LocalView from a scan's items as the walk meets them.
class LocalGathering {
public:
    void take(std::string_view path, bool isDirectory, std::int64_t size, std::int64_t mtimeNs);
    LocalView finish();

private:
    LocalView view_;
};

RemoteView gatherRemote(std::vector<RemoteEntry> listing);
LocalView keyLocal(const LocalSnapshot& snapshot);
BaselineView keyBaseline(const BaselineView& entries);

inline bool isFolder(const RemoteEntry& entry) { return entry.type == "folder"; }
inline bool isFolder(const RemoteItem& item) { return item.type == "folder"; }

}  // namespace zelu
