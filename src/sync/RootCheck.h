// The check a pass makes of its bound folder before it changes anything: is the folder
// open at the bound path the one the baseline was made from?
//
// The binding's state (BindingState.h) records the folder's device and inode after each
// pass that went through; a binding without one (new, or made before it was kept)
// records it at its first such pass. The folder is refused when:
// - another device or inode sits at the path (moved, replaced, a disk mounted elsewhere);
// - it is empty while the baseline holds files: an unmounted disk or a failed network
//   mount leaves exactly that behind, whatever the identity says.
// A folder the user confirmed (confirmedRoot, the identity they confirmed) is taken as
// it is, once more each pass until a pass goes through and records it as the root.
// (A link at the bound path never gets this far: openRootFolder refuses it.)
//
//   RootCheck check = checkRoot(rootFd, shown, state, [&] { return baselineHoldsFiles(store, excluded); });
//   // throws BoundFolderChangedError; else check.identity is recorded after the pass
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sync/manifest/BindingState.h"
#include "sync/manifest/ManifestStore.h"

namespace zelu {

// The identity of an open folder. Throws filesystem_error.
FolderIdentity identityOf(int folder, const std::filesystem::path& shown);

// True when the open folder holds nothing a scan would report (only excluded names,
// links or special files, or nothing at all).
bool holdsNothingToSync(int folder);

// True when the manifest's baseline holds at least one file outside the remote folders
// this computer does not sync (their local copies may well be gone).
bool baselineHoldsFiles(const ManifestStore& store, const std::vector<std::string>& excludedFolders);

struct RootCheck {
    FolderIdentity identity;
};

// Throws BoundFolderChangedError naming `shown` when the folder is refused (see above).
// `holdsFiles` is asked only for an empty folder.
RootCheck checkRoot(int root, const std::filesystem::path& shown, const BindingSyncState& state,
                    const std::function<bool()>& holdsFiles);

}  // namespace zelu
