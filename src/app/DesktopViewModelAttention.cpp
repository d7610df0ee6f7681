// The attention list: what passes left for the user to look at, kept in a file of the
// program's state; opening what an entry points at; and each binding's state.
#include <algorithm>

#include <QFileInfo>
#include <QUrl>

#include "app/AppTexts.h"
#include "app/DesktopViewModel.h"
#include "app/RecoveryCopies.h"
#include "sync/local/RecoveryArea.h"

namespace zelu {

namespace {

// An empty state folder gives an empty path instead of "/attention.json" at the file system root;
// "/x/state" gives "/x/state/attention.json".
QString attentionFileIn(const QString& stateFolder) {
    return stateFolder.isEmpty() ? QString() : stateFolder + QStringLiteral("/attention.json");
}

std::filesystem::path folderOf(const SyncFolderConfig& binding) { return std::filesystem::path(binding.localPath); }

QString shown(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

// Needs both the entry's label and a handler for its kind, the same two conditions
// runAttentionAction checks before it runs anything.
bool DesktopViewModel::offersAction(const AttentionEntry& entry) const {
    return entry.actionLabel && attentionActions_.contains(entry.kind);
}

// Gives the attention list its view of the disk as three functions. `copyOf` searches for a kept
// version of a path, while `copyExists` only tests a copy path already recorded. The binding is
// passed in on each call, so the lookup holds no state and stays valid when the folder list
// changes.
RecoveryLookup fileSystemRecoveryLookup() {
    return RecoveryLookup{
        .copyOf = [](const SyncFolderConfig& binding,
                     const std::string& path) { return findRecoveryCopy(folderOf(binding), path); },
        .copyExists = [](const SyncFolderConfig& binding,
                         const std::string& copyPath) { return placeInside(folderOf(binding), copyPath).has_value(); },
        .folderPresent = [](const SyncFolderConfig& binding) {
            return QFileInfo(QString::fromStdString(binding.localPath)).isDir();
        }};
}

// Needs syncFolders_ filled beforehand, because pruning judges the entries against it, and the
// lookup set before the prune that uses it. The snapshot is taken without a signal, so later
// comparisons start from the loaded list.
void DesktopViewModel::loadAttention() {
    attentionStore_ = AttentionStore(attentionFileIn(platform_.stateFolder));
    recoveryLookup_ = fileSystemRecoveryLookup();
    attention_ = AttentionList(attentionStore_.load());
    // What was dealt with while the program did not run goes at once.
    if (attention_.prune(syncFolders_, recoveryLookup_)) attentionStore_.save(attention_.entries());
    shownAttention_ = attention_.entries();
}

// Runs after a pass: prunes, merges the pass's lines, then updates state, storage and notices. The
// result of the prune can be ignored because attentionStored() compares the whole list afterwards.
void DesktopViewModel::takeAttention(const SyncFolderConfig& binding, const SyncSummary& summary) {
    attention_.prune(syncFolders_, recoveryLookup_);
    const AttentionEntries added = attention_.takePass(binding, summary.fileStatuses, recoveryLookup_);
    // Counted over the merged list, not over `added`: with three skipped paths of this binding
    // listed and only one of them new, the state shows 3 while one entry is told.
    const int skipped = int(std::count_if(attention_.entries().begin(), attention_.entries().end(),
                                          [&binding](const AttentionEntry& e) {
                                              return e.bindingID == binding.id &&
                                                     e.kind == AttentionEntry::Kind::SkippedPath;
                                          }));
    setBindingState(binding.id, [skipped](BindingState& state) { state.skipped = skipped; });
    attentionStored();
    // Told last, so a listener to passNotice already finds the new entries in attention().
    tellNewAttention(binding, added);
}

void DesktopViewModel::setHeldWork(const QString& bindingID, AttentionEntries held) {
    const SyncFolderConfig* binding = bindingWithID(bindingID.toStdString());
    if (!binding) return;
    // Whatever scope the caller filled in is overwritten with the binding's remote name.
    for (AttentionEntry& entry : held) entry.scope = binding->remoteName;
    const AttentionEntries added = attention_.setHeld(binding->id, std::move(held));
    attentionStored();
    tellNewAttention(*binding, added);
}

// An empty handler removes the action for that kind. No signal follows, so views have to ask
// offersAction() again.
void DesktopViewModel::setAttentionActionHandler(AttentionEntry::Kind kind, AttentionAction handler) {
    if (handler)
        attentionActions_[kind] = std::move(handler);
    else
        attentionActions_.erase(kind);
}

void DesktopViewModel::pruneAttention() {
    if (attention_.prune(syncFolders_, recoveryLookup_)) attentionStored();
}

void DesktopViewModel::attentionStored() {
    // The file follows every change; the views only changes of what they show.
    if (attention_.entries() == shownAttention_) return;
    // Updated before the signal, so a slot that comes back here without a further change returns
    // at the comparison.
    shownAttention_ = attention_.entries();
    attentionStore_.save(attention_.entries());
    emit attentionChanged();
}

void DesktopViewModel::tellNewAttention(const SyncFolderConfig& binding, const AttentionEntries& added) {
    for (const PassNotice& notice : attentionNotices(binding, added)) emit passNotice(notice);
}

// The pointer leads into syncFolders_ and is good only until that list is changed or replaced;
// look it up again rather than keep it. Null when no binding has the id.
const SyncFolderConfig* DesktopViewModel::bindingWithID(const std::string& id) const {
    const auto found = std::find_if(syncFolders_.begin(), syncFolders_.end(),
                                    [&id](const SyncFolderConfig& b) { return b.id == id; });
    return found == syncFolders_.end() ? nullptr : &*found;
}

// The file service is optional; without it the path goes to the browser service as a file URL, so
// that one must be present.
void DesktopViewModel::openLocal(const QString& path) {
    if (platform_.files)
        platform_.files->open(path);
    else
        platform_.browser->open(QUrl::fromLocalFile(path));
}

// An unknown key or a binding that has since been removed ends the call silently; only a place
// that cannot be found on disk is reported.
void DesktopViewModel::openAttentionItem(const QString& key, AttentionTarget target) {
    const AttentionEntry* entry = attention_.find(key.toStdString());
    if (!entry) return;
    const SyncFolderConfig* binding = bindingWithID(entry->bindingID);
    if (!binding) return;
    const std::filesystem::path folder = folderOf(*binding);
    std::optional<std::filesystem::path> place;
    switch (target) {
        case AttentionTarget::File:
            place = placeInside(folder, entry->path);
            break;
        case AttentionTarget::RecoveryCopy:
            // An entry with no recorded copy path opens the recovery folder as a whole.
            place = entry->copyPath.empty() ? placeInside(folder, recoveryFolderName)
                                            : placeInside(folder, entry->copyPath);
            break;
        case AttentionTarget::Folder:
            place = nearestFolderOf(folder, entry->path);
            break;
    }
    if (!place) {
        setErrorMessage(texts::attentionItemGone);
        // The missing place may mean the entry's cause is gone, so the list is checked again. This
        // can remove the entry, so `entry` must not be used after it.
        pruneAttention();
        return;
    }
    openLocal(shown(*place));
}

void DesktopViewModel::dismissAttention(const QString& key) {
    if (attention_.dismiss(key.toStdString())) attentionStored();
}

void DesktopViewModel::runAttentionAction(const QString& key) {
    const AttentionEntry* entry = attention_.find(key.toStdString());
    if (!entry || !entry->actionLabel) return;
    const auto handler = attentionActions_.find(entry->kind);
    if (handler == attentionActions_.end()) return;
    const AttentionEntry copy = *entry;  // the handler may change the list
    handler->second(copy);
}

// The binding is found by scope label, and the first match wins. If the file is not there, the
// nearest folder is opened instead; when that fails too, nothing is reported, unlike for attention
// entries.
void DesktopViewModel::openStatusLine(const FileSyncStatus& line) {
    const auto binding = std::find_if(syncFolders_.begin(), syncFolders_.end(), [&line](const SyncFolderConfig& b) {
        return b.scopeLabel() == line.scopeLabel;
    });
    if (binding == syncFolders_.end()) return;
    const std::filesystem::path folder = folderOf(*binding);
    std::optional<std::filesystem::path> place = placeInside(folder, line.path);
    if (!place) place = nearestFolderOf(folder, line.path);
    if (place) openLocal(shown(*place));
}

void DesktopViewModel::openBindingFolder(const QString& id) {
    const SyncFolderConfig* binding = bindingWithID(id.toStdString());
    if (!binding) return;
    const QFileInfo folder(QString::fromStdString(binding->localPath));
    // Checked first so that a missing folder, or a plain file at its path, gives an error message
    // instead of a failed open.
    if (!folder.isDir()) {
        setErrorMessage(texts::bindingFolderMissing);
        return;
    }
    openLocal(folder.absoluteFilePath());
}

// `change` works on a copy, and the signal goes out only if the result differs: setting `skipped`
// from 2 to 2 emits nothing. The first lookup for a new id inserts a default state, even if the
// change then leaves it as it was.
void DesktopViewModel::setBindingState(const std::string& id, const std::function<void(BindingState&)>& change) {
    BindingState state = bindingStates_[id];
    change(state);
    if (bindingStates_[id] == state) return;
    bindingStates_[id] = state;
    emit bindingStatesChanged();
}

}  // namespace zelu
