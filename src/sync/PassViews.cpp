#include "sync/PassViews.h"

#include <iterator>
#include <utility>

#include "sync/Exclusions.h"
#include "sync/PathKeys.h"
#include "sync/RemotePathSafety.h"

namespace zelu {

namespace {

// Moves every entry whose key is not in NFC form under its NFC key.
template <class Map>
void rekeyToNFC(Map& map) {
    std::vector<typename Map::iterator> misfiled;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!isComposedKey(it->first)) misfiled.push_back(it);
    for (auto it : misfiled) {
        auto node = map.extract(it);
        node.key() = pathKey(node.key());
        map.insert(std::move(node));  // an entry already spelled as the key stays
    }
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

const RemoteEntry* RemoteView::find(const std::string& key) const {
    auto it = items.find(key);
    return it == items.end() ? nullptr : &it->second.entry;
}

bool RemoteView::holdsContentBelow(const std::string& key, const std::set<std::string>& ignoring) const {
    // Keys below `key` share the prefix key + "/" and are contiguous in byte order.
    const std::string prefix = key + "/";
    for (auto it = items.lower_bound(prefix); it != items.end() && startsWith(it->first, prefix); ++it)
        if (!ignoring.contains(it->first)) return true;
    auto hidden = hiddenKeys.lower_bound(prefix);
    return hidden != hiddenKeys.end() && startsWith(*hidden, prefix);
}

RemoteView gatherRemote(std::vector<RemoteEntry> listing) {
    RemoteView view;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        RemoteEntry& entry = listing[i];
        if (!isSafeRemotePath(entry.path) || !entry.hasSendableETag()) {
            (isSafeRemotePath(entry.path) ? view.unsendableETagPaths : view.unsafePaths).push_back(entry.path);
            view.hiddenKeys.insert(pathKey(entry.path));
            continue;
        }
        std::string key = pathKey(entry.path);
        if (isExcludedFromSync(entry.path)) {
            view.hiddenKeys.insert(std::move(key));
            continue;
        }
        const bool folder = isFolder(entry);
        // The service lists in key order as a rule: such an entry goes at the end unsearched.
        if (view.items.empty() || std::prev(view.items.end())->first < key) {
            view.items.emplace_hint(view.items.end(), std::move(key), RemoteItem{std::move(entry), i});
            continue;
        }
        auto [it, added] = view.items.try_emplace(key, RemoteItem{std::move(entry), i});
        if (!added && isFolder(it->second.entry) != folder) view.kindClashes.insert(std::move(key));
    }
    return view;
}

LocalView keyLocal(LocalSnapshot snapshot) {
    rekeyToNFC(snapshot);
    return snapshot;
}

BaselineView keyBaseline(const std::map<std::string, BaselineEntry>& entries) {
    BaselineView view = entries;
    rekeyToNFC(view);
    return view;
}

}  // namespace zelu
