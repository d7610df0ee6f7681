// The three views a reconcile pass compares, each keyed by pathKey().
//
// RemoteView is built from one listing: entries whose path could leave the bound folder
// (isSafeRemotePath) or that the local scan would leave out (isExcludedFromSync) are
// kept out of `items`; their keys stay in `hiddenKeys` so that a folder holding only such
// items still counts as holding something. A path named twice, or twice up to Unicode
// normalization, keeps its first entry in list order; when the two differ in kind, the
// key is also noted in `kindClashes`.
//
// LocalView and BaselineView re-key a scan and the manifest's entries; when two spellings
// meet on one key, the one already spelled as the key wins, otherwise the first in
// byte order.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "service/WireRecords.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecords.h"

namespace zelu {

struct RemoteItem {
    RemoteEntry entry;  // entry.path is the service's own spelling
    std::size_t order;  // position in the listing
};

struct RemoteView {
    std::map<std::string, RemoteItem> items;
    std::set<std::string> hiddenKeys;
    std::vector<std::string> unsafePaths;  // in list order, as sent
    std::vector<std::string> unsendableETagPaths;  // safe paths left out for their etag
    std::set<std::string> kindClashes;             // keys listed both as a file and as a folder

    const RemoteEntry* find(const std::string& key) const;
    // True when any listed path, hidden ones included, lies below `key`.
    bool holdsContentBelow(const std::string& key, const std::set<std::string>& ignoring = {}) const;
};

using LocalView = std::map<std::string, LocalEntry>;      // entry.path: the disk's spelling
using BaselineView = std::map<std::string, BaselineEntry>;

RemoteView gatherRemote(std::vector<RemoteEntry> listing);
LocalView keyLocal(LocalSnapshot snapshot);
BaselineView keyBaseline(const std::map<std::string, BaselineEntry>& entries);

inline bool isFolder(const RemoteEntry& entry) { return entry.type == "folder"; }

}  // namespace zelu
