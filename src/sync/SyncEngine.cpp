// The engine's set-up, its manifest file and local folder creation.
#include "sync/SyncEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sync/local/LocalPaths.h"

namespace zelu {

namespace {

// Makes `folder` and its missing parents; the manifest folder itself is kept owner-only.
void makeOwnerOnlyFolder(const std::filesystem::path& folder) {
    std::filesystem::path parent = folder.parent_path();
    // The recursion ends at an existing directory, an empty parent or a path that is its own
    // parent, such as "/". With only /a present, /a/b/c makes /a/b first and then /a/b/c, both
    // with mode 0700.
    if (!parent.empty() && parent != folder && !std::filesystem::is_directory(parent)) makeOwnerOnlyFolder(parent);
    // EEXIST also covers a plain file of that name; restrictToOwner turns that away afterwards
    // with ENOTDIR.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throwFileError("cannot create folder", folder, errno);
}

void restrictToOwner(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throwFileError("cannot read folder", folder, errno);
    if (!S_ISDIR(st.st_mode)) throwFileError("cannot create folder", folder, ENOTDIR);
    // 077 masks the group and other bits: 0755 leaves 055 and is changed to 0700, while 0700
    // leaves 0 and is not touched. A folder owned by another user keeps its mode.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::getuid() && ::chmod(folder.c_str(), 0700) != 0)
        throwFileError("cannot set permissions", folder, errno);
}

std::filesystem::path prepareManifestLocation(const std::filesystem::path& root, const DesktopAPI& api) {
    std::filesystem::path folder = manifestDirectory();
    makeOwnerOnlyFolder(folder);
    restrictToOwner(folder);
    return folder / manifestFileName(bindingKey(root, api));
}

}  // namespace

// Members are initialised in the order the class declares them. manifestURL_ is worked out from
// root_ and api_, because the parameters have been moved from by then, and both stores need
// manifestURL_, so these declarations must keep their order.
SyncEngine::SyncEngine(DesktopAPI api, std::filesystem::path root, bool readOnly, std::string scopeLabel)
    : api_(std::move(api)),
      root_(std::move(root)),
      manifestURL_(prepareManifestLocation(root_, api_)),
      manifestStore_(manifestURL_),
      retryStore_(manifestURL_),
      readOnly_(readOnly),
      scopeLabel_(std::move(scopeLabel)) {}

SyncManifest SyncEngine::loadManifest() const { return manifestStore_.load(); }

void SyncEngine::saveManifest(const SyncManifest& manifest) const { manifestStore_.save(manifest); }

void SyncEngine::saveManifest(const BaselineView& entries,
                              const std::map<std::string, PendingUpload>& pendingUploads) const {
    manifestStore_.save(entries, pendingUploads);
}

RootFolder SyncEngine::rootFolder() const {
    if (passRoot_) return RootFolder(passRoot_.get());
    return RootFolder(openRootFolder(root_));
}

void SyncEngine::makeLocalFolder(const std::string& path) const {
    // Held in a variable so that a root opened just for this step lasts until the chain below it
    // has been walked.
    RootFolder root = rootFolder();
    openFolderChain(root.get(), relativePieces(path), /*create=*/true, path);
}

}  // namespace zelu
