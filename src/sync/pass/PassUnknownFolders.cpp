// Folders the local scan could not list (no permission, or a listing that broke off)
// hide their subtree from the pass: their contents are unknown, and reading them as
// deleted would carry deletions to the other side. The previous baseline below them is
// kept, so the next pass that can list them compares against it as usual.
//
// A remote item whose etag the client could not send back (a control character in it)
// is unknown in the same way, itself and everything below it: left out on every side,
// so that its absence is never read as a deletion.
#include "sync/pass/ReconcilePass.h"

namespace zelu {

bool ReconcilePass::isBelowUnknown(std::string_view key) const {
    if (unknownItems_.contains(key)) return true;
    if (unknownFolders_.empty()) return false;
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
        if (unknownFolders_.contains(key.substr(0, slash))) return true;
    return false;
}

void ReconcilePass::markUnknown(const std::vector<std::string>& remotePaths) {
    for (const std::string& path : remotePaths) {
        unknownItems_.insert(pathKey(path));
        unknownFolders_.insert(pathKey(path));
    }
}

void ReconcilePass::hideUnknown(LocalView& view) const {
    view.eraseIf([this](std::string_view key, const LocalItem&) { return isBelowUnknown(key); });
}

void ReconcilePass::hideUnknown(BaselineView& view) const {
    view.eraseIf([this](std::string_view key, const BaselineItem&) { return isBelowUnknown(key); });
}

// Remote items below an unknown folder still count as content of their parents.
void ReconcilePass::hideUnknown(RemoteView& view) const {
    if (unknownItems_.empty() && unknownFolders_.empty()) return;
    view.items.eraseIf([&](std::string_view key, const RemoteItem&) {
        if (!isBelowUnknown(key)) return false;
        view.hiddenKeys.emplace(key);
        return true;
    });
}

// A kind conflict whose local item changed while it was resolved: the path and what lies
// below it keep their baseline and wait for the next pass.
void ReconcilePass::holdKindConflict(const std::string& key) {
    markUnknown({key});
    hideUnknown(remote_);
    hideUnknownBaseline();
}

void ReconcilePass::keepUnknownBaseline(BaselineView& entries) const {
    if (unknownFolders_.empty() && unknownItems_.empty()) return;
    addMissing(entries, loadedEntries(), [this](std::string_view path) { return isBelowUnknown(pathKey(path)); });
}

}  // namespace zelu
