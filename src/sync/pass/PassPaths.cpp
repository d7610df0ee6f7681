// A key is respelled piece by piece against the other side's view.
#include "sync/SyncEngine.h"
#include "sync/local/LocalPaths.h"
#include "sync/local/LocalScan.h"
#include "sync/pass/FirstViews.h"
#include "sync/pass/PassPaths.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

// Respells `name` piece by piece; `known(prefixKey)` gives the other side's spelling of a
// prefix, or null. With `prefixClosed` (every folder on the way of a known path is known
// too, as in a scan) the lookups stop at the first unknown prefix, so a path deep below
// what the other side has costs no lookup per level.
template <class Lookup>
std::string respell(std::string_view name, Lookup known, bool prefixClosed) {
    std::string spelled;
    std::size_t start = 0;
    bool looking = true;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::optional<std::string_view> other = looking ? known(pathKey(name.substr(0, end))) : std::nullopt;
        if (other) {
            spelled = *other;
        } else {
            looking = !prefixClosed;
            if (!spelled.empty()) spelled += '/';
            spelled.append(name, start, end - start);
        }
        start = end + 1;
    }
    return spelled;
}

}  // namespace

KeyedPath spellFromRemote(const FirstViews& views, const std::string& key, std::string_view remoteName) {
    auto localSpelling = [&views](const std::string& prefixKey) -> std::optional<std::string_view> {
        const LocalItem* item = views.local().find(prefixKey);
        if (!item) return std::nullopt;
        return item->path;
    };
    return {key, respell(remoteName, localSpelling, /*prefixClosed=*/true), std::string(remoteName)};
}

KeyedPath spellFromLocal(const FirstViews& views, const std::string& key, const std::string& localName) {
    auto remoteSpelling = [&views](const std::string& prefixKey) -> std::optional<std::string_view> {
        const RemoteItem* entry = views.remote().find(prefixKey);
        if (!entry) return std::nullopt;
        return entry->path;
    };
    return {key, localName, respell(localName, remoteSpelling, /*prefixClosed=*/false)};
}

KeyedPath spell(const FirstViews& views, const std::string& key, const LocalItem* local, const RemoteItem* remote) {
    if (local && remote) return {key, std::string(local->path), std::string(remote->path)};
    if (local) return spellFromLocal(views, key, std::string(local->path));
    if (remote) return spellFromRemote(views, key, remote->path);
    return {key, key, key};  // known from the baseline alone
}

std::filesystem::path guardedLocation(const SyncEngine& engine, const std::string& localName) {
    std::vector<std::string> pieces = relativePieces(localName);
    const std::string leaf = pieces.back();
    pieces.pop_back();
    RootFolder root = engine.rootFolder();
    FileDescriptor parent = openFolderChain(root.get(), pieces, /*create=*/false, localName);
    if (parent && isSymbolicLink(parent.get(), leaf)) throw UnsafeLocalPathError(localName);
    return engine.root() / localName;
}

}  // namespace zelu
