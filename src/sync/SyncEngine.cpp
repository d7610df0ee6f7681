// The engine's set-up, its manifest file and local folder creation.
#include "sync/SyncEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "sync/AtomicFile.h"
#include "sync/LocalPaths.h"

namespace zelu {

namespace {

// Makes `folder` and its missing parents; the manifest folder itself is kept owner-only.
void makeOwnerOnlyFolder(const std::filesystem::path& folder) {
    std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !std::filesystem::is_directory(parent)) makeOwnerOnlyFolder(parent);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throwFileError("cannot create folder", folder, errno);
}

void restrictToOwner(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throwFileError("cannot read folder", folder, errno);
    if (!S_ISDIR(st.st_mode)) throwFileError("cannot create folder", folder, ENOTDIR);
    if ((st.st_mode & 077) != 0 && st.st_uid == ::getuid() && ::chmod(folder.c_str(), 0700) != 0)
        throwFileError("cannot set permissions", folder, errno);
}

}  // namespace

SyncEngine::SyncEngine(DesktopAPI api, std::filesystem::path root, bool readOnly, std::string scopeLabel)
    : api_(std::move(api)), root_(std::move(root)), readOnly_(readOnly), scopeLabel_(std::move(scopeLabel)) {
    std::filesystem::path folder = manifestDirectory();
    makeOwnerOnlyFolder(folder);
    restrictToOwner(folder);
    manifestURL_ = folder / manifestFileName(bindingKey(root_, api_));
}

SyncManifest SyncEngine::loadManifest() const {
    // A missing, unreadable or foreign file costs the baseline, not the pass.
    try {
        std::ifstream in(manifestURL_, std::ios::binary);
        if (!in) return {};
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) return {};
        return SyncManifest::fromJSON(text.str());
    } catch (const std::exception&) {
        return {};
    }
}

void SyncEngine::saveManifest(const SyncManifest& manifest) const {
    writeFileAtomically(manifestURL_, manifest.toJSON(), 0600);
}

void SyncEngine::makeLocalFolder(const std::string& path) const {
    FileDescriptor root = openRootFolder(root_);
    openFolderChain(root.get(), relativePieces(path), /*create=*/true, path);
}

}  // namespace zelu
