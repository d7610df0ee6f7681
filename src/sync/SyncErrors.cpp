/*
 * Builds the exceptions of a sync with their message fixed at construction. The constructors pass
 * a text from texts:: to SyncError and keep the reason, folder or manifest beside it.
 */
#include "sync/SyncErrors.h"

#include "sync/SyncTexts.h"

namespace zelu {

namespace {

std::string rootText(LocalRootError::Reason reason, const std::string& folder) {
    switch (reason) {
        case LocalRootError::Reason::Missing: return texts::localRootMissing(folder);
        case LocalRootError::Reason::NotFolder: return texts::localRootNotFolder(folder);
        // Leaves the switch for the return below, which therefore also answers a value outside the
        // enum.
        case LocalRootError::Reason::Unreadable: break;
    }
    return texts::localRootUnreadable(folder);
}

}  // namespace

// The base is initialised before the members, so root is read for the message before it is moved.
LocalRootError::LocalRootError(Reason reason, std::filesystem::path root)
    : SyncError(rootText(reason, root.string())), reason_(reason), root_(std::move(root)) {}

UnsafeLocalPathError::UnsafeLocalPathError(const std::string& path) : SyncError(texts::unsafeLocalPath(path)) {}

UploadSourceChangedError::UploadSourceChangedError(const std::string& path, SyncManifest manifest)
    : SyncError(texts::uploadSourceChanged(path)), manifest(std::move(manifest)) {}

UploadChunksError::UploadChunksError(const std::string& path) : SyncError(texts::unusableUploadChunks(path)) {}

}  // namespace zelu
