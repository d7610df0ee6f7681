// How the pass spells a key on each side, and the guard in front of every local step.
//
// A key that one side lacks is spelled from the side that has it, except for the folders
// on the way that the other side already knows: those keep that side's spelling, so a
// folder stored decomposed on disk is not doubled by a composed name from the service.
#include <fcntl.h>
#include <sys/stat.h>

#include "sync/LocalPaths.h"
#include "sync/LocalScan.h"
#include "sync/ReconcilePass.h"
#include "sync/SyncErrors.h"

namespace zelu {

namespace {

// Respells `name` piece by piece; `known(prefixKey)` gives the other side's spelling of a
// prefix, or null.
template <class Lookup>
std::string respell(const std::string& name, Lookup known) {
    std::string spelled;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (const std::string* other = known(pathKey(std::string_view(name).substr(0, end)))) {
            spelled = *other;
        } else {
            if (!spelled.empty()) spelled += '/';
            spelled.append(name, start, end - start);
        }
        start = end + 1;
    }
    return spelled;
}

}  // namespace

KeyedPath ReconcilePass::spellFromRemote(const std::string& key, const std::string& remoteName) const {
    auto localSpelling = [this](const std::string& prefixKey) -> const std::string* {
        auto it = local_.find(prefixKey);
        return it == local_.end() ? nullptr : &it->second.path;
    };
    return {key, respell(remoteName, localSpelling), remoteName};
}

KeyedPath ReconcilePass::spellFromLocal(const std::string& key, const std::string& localName) const {
    auto remoteSpelling = [this](const std::string& prefixKey) -> const std::string* {
        const RemoteEntry* entry = remote_.find(prefixKey);
        return entry ? &entry->path : nullptr;
    };
    return {key, localName, respell(localName, remoteSpelling)};
}

KeyedPath ReconcilePass::spell(const std::string& key, const LocalEntry* local, const RemoteEntry* remote) const {
    if (local && remote) return {key, local->path, remote->path};
    if (local) return spellFromLocal(key, local->path);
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

// The signature the next scan will read for a file just written, computed as the scan
// does. Empty when nothing regular is there any more: the closing baseline then trusts
// no signature for the path.
std::string ReconcilePass::signatureAfterDownload(const std::string& localName) const {
    std::vector<std::string> pieces = relativePieces(localName);
    const std::string leaf = pieces.back();
    pieces.pop_back();
    FileDescriptor root = openRootFolder(engine_.root());
    FileDescriptor parent = openFolderChain(root.get(), pieces, /*create=*/false, localName);
    struct stat st {};
    if (!parent || ::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return {};
    return LocalEntry{localName, false, std::int64_t(st.st_size), nanosecondsSince1970(st.st_mtim)}.signature();
}

}  // namespace zelu
