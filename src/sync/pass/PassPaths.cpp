// How the pass spells a key on each side, and the guard in front of every local step.
//
// A key that one side lacks is spelled from the side that has it, except for the folders
// on the way that the other side already knows: those keep that side's spelling, so a
// folder stored decomposed on disk is not doubled by a composed name from the service.
#include "sync/local/LocalPaths.h"
#include "sync/local/LocalScan.h"
#include "sync/pass/ReconcilePass.h"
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

KeyedPath ReconcilePass::spellFromRemote(const std::string& key, std::string_view remoteName) const {
    auto localSpelling = [this](const std::string& prefixKey) -> std::optional<std::string_view> {
        const LocalItem* item = local_.find(prefixKey);
        if (!item) return std::nullopt;
        return item->path;
    };
    return {key, respell(remoteName, localSpelling, /*prefixClosed=*/true), std::string(remoteName)};
}

KeyedPath ReconcilePass::spellFromLocal(const std::string& key, const std::string& localName) const {
    auto remoteSpelling = [this](const std::string& prefixKey) -> std::optional<std::string_view> {
        const RemoteItem* entry = remote_.find(prefixKey);
        if (!entry) return std::nullopt;
        return entry->path;
    };
    return {key, localName, respell(localName, remoteSpelling, /*prefixClosed=*/false)};
}

KeyedPath ReconcilePass::spell(const std::string& key, const LocalItem* local, const RemoteItem* remote) const {
    if (local && remote) return {key, std::string(local->path), std::string(remote->path)};
    if (local) return spellFromLocal(key, std::string(local->path));
    if (remote) return spellFromRemote(key, remote->path);
    return {key, key, key};  // known from the baseline alone
}

// Refuses a local step whose path runs through a symbolic link, or is one: the step
// could otherwise reach outside the bound folder.
std::filesystem::path ReconcilePass::guardedLocation(const std::string& localName) const {
    std::vector<std::string> pieces = relativePieces(localName);
    const std::string leaf = pieces.back();
    pieces.pop_back();
    FileDescriptor root = openRootFolder(engine_.root());
    FileDescriptor parent = openFolderChain(root.get(), pieces, /*create=*/false, localName);
    if (parent && isSymbolicLink(parent.get(), leaf)) throw UnsafeLocalPathError(localName);
    return engine_.root() / localName;
}

// The signature the next scan will read for a file just downloaded, computed as the scan
// does from what the download put in place (not from the path, where an edit made right
// after the rename would pass for it).
std::string ReconcilePass::signatureAfterDownload(const std::string& localName, const DownloadResult& download) {
    return LocalEntry{localName, false, download.size, nanosecondsSince1970(download.mtime)}.signature();
}

}  // namespace zelu
