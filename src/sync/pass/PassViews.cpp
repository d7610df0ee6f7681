#include "sync/pass/PassViews.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "sync/local/Exclusions.h"
#include "sync/records/PathKeys.h"
#include "sync/records/NameRule.h"

namespace zelu {

namespace {

// Keys below `key` share the prefix key + "/" and are contiguous in byte order.
bool holdsBelow(const RemoteView& view, std::string_view key, KeyedItems<RemoteItem>::const_iterator from,
                const std::set<std::string>& ignoring) {
    const std::string prefix = std::string(key) + "/";
    for (auto it = view.items.lower_bound(prefix, from); it != view.items.end() && it->first.starts_with(prefix); ++it)
        if (!ignoring.contains(std::string(it->first))) return true;
    auto hidden = view.hiddenKeys.lower_bound(prefix);
    return hidden != view.hiddenKeys.end() && hidden->starts_with(prefix);
}

}  // namespace

bool RemoteView::holdsContentBelow(std::string_view key, const std::set<std::string>& ignoring) const {
    return holdsBelow(*this, key, items.begin(), ignoring);
}

bool RemoteView::holdsContentBelow(KeyedItems<RemoteItem>::const_iterator at) const {
    static const std::set<std::string> nothing;
    return holdsBelow(*this, at->first, std::next(at), nothing);
}

RemoteEntry RemoteItem::entry() const {
    RemoteEntry e;
    e.path = path;
    e.type = type;
    e.size_bytes = size_bytes;
    e.mtime_ns = mtime_ns;
    e.etag = etag;
    return e;
}

namespace {

// The two types nearly every entry has are not copied into the view.
std::string_view keptType(KeyedItems<RemoteItem>& items, std::string_view type) {
    static const std::string file = "file", folder = "folder";
    if (type == file) return file;
    if (type == folder) return folder;
    return items.keep(type);
}

}  // namespace

void RemoteGathering::take(RemoteEntry&& entry) {
    const std::size_t order = taken_++;
    if (!isSafeRemotePath(entry.path) || !entry.hasSendableETag()) {
        (isSafeRemotePath(entry.path) ? view_.unsendableETagPaths : view_.unsafePaths).push_back(entry.path);
        view_.hiddenKeys.insert(pathKey(entry.path));
        return;
    }
    if (isExcludedFromSync(entry.path)) {
        view_.hiddenKeys.insert(pathKey(entry.path));
        return;
    }
    KeyedItems<RemoteItem>& items = view_.items;
    const std::string_view path = items.keep(entry.path);
    items.add(isComposedKey(path) ? path : items.keep(pathKey(path)),
              RemoteItem{path, keptType(items, entry.type), entry.size_bytes, entry.mtime_ns, items.keep(entry.etag), order});
}

// Room for the listed count at once: growing by doubling would hold the old and the new
// array together, and copy every item each time. The count is the service's word, so
// the room taken ahead is bounded; past it the array grows as usual.
void RemoteGathering::expect(std::size_t entries) {
    constexpr std::size_t mostAhead = 1'000'000;
    if (taken_ == 0) view_.items.reserve(std::min(entries, mostAhead));
}

void RemoteGathering::restart() {
    view_ = {};
    taken_ = 0;
}

RemoteView RemoteGathering::finish() {
    using Keyed = KeyedItems<RemoteItem>::value_type;
    view_.items.settle([](const Keyed& a, const Keyed& b) { return a.second.order < b.second.order; },
                       [this](std::string_view key, const RemoteItem& kept, const RemoteItem& dropped) {
                           if (isFolder(kept) != isFolder(dropped)) view_.kindClashes.emplace(key);
                       });
    RemoteView view = std::move(view_);
    restart();
    return view;
}

RemoteView gatherRemote(std::vector<RemoteEntry> listing) {
    RemoteGathering gathering;
    for (RemoteEntry& entry : listing) gathering.take(std::move(entry));
    return gathering.finish();
}

void LocalGathering::take(std::string_view path, bool isDirectory, std::int64_t size, std::int64_t mtimeNs) {
    const std::string_view kept = view_.keep(path);
    view_.add(isComposedKey(path) ? kept : view_.keep(pathKey(path)), LocalItem{kept, isDirectory, size, mtimeNs});
}

LocalView LocalGathering::finish() {
    using Keyed = LocalView::value_type;
    // Of two spellings of one key, the one that is the key, else the first in byte order.
    auto rank = [](const Keyed& k) { return std::pair(k.second.path != k.first, k.second.path); };
    view_.settle([&](const Keyed& a, const Keyed& b) { return rank(a) < rank(b); },
                 [](std::string_view, const LocalItem&, const LocalItem&) {});
    return std::move(view_);
}

LocalView keyLocal(const LocalSnapshot& snapshot) {
    LocalGathering gathering;
    for (const auto& [path, entry] : snapshot) gathering.take(entry.path, entry.isDirectory, entry.size, entry.mtimeNs);
    return gathering.finish();
}

// Of two spellings of one key, the one that is the key, else the first in byte order;
// the entries arrive in byte order of their spelling.
BaselineView keyBaseline(const BaselineView& entries) {
    struct Spelled {
        std::string_view key, path;
        const BaselineItem* item;
    };
    BaselineView view;
    std::vector<Spelled> spelled;
    spelled.reserve(entries.size());
    for (const auto& [path, item] : entries)
        spelled.push_back({isComposedKey(path) ? path : view.keep(pathKey(path)), path, &item});
    std::stable_sort(spelled.begin(), spelled.end(), [](const Spelled& a, const Spelled& b) {
        return a.key != b.key ? a.key < b.key : (a.path != a.key) < (b.path != b.key);
    });
    view.reserve(spelled.size());  // grown by doubling, a third of it would be spare room
    for (std::size_t i = 0; i < spelled.size(); ++i)
        if (i == 0 || spelled[i].key != spelled[i - 1].key) view.add(spelled[i].key, *spelled[i].item);
    return view;
}

}  // namespace zelu
