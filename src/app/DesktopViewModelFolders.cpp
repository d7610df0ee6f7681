// Adding, removing and switching folder bindings, and opening a binding's recovery folder.
#include <algorithm>

#include <QFileInfo>

#include "app/AppTexts.h"
#include "app/BackgroundTask.h"
#include "app/DesktopViewModel.h"
#include "app/FolderRules.h"

namespace zelu {

// Asks for a folder and passes the path to addSyncFolder(). A dismissed dialog or an empty answer
// ends without a message; a missing pairing is the one case reported, and it is tested first so
// that the dialog never opens for a choice that would be refused.
void DesktopViewModel::chooseFolder() {
    if (!isPaired_) {
        setErrorMessage(texts::connectDeviceFirst);
        return;
    }
    if (!platform_.folderChooser) return;
    const std::optional<QString> chosen = platform_.folderChooser->chooseFolder(texts::chooserTitle, texts::chooserMessage);
    if (!chosen || chosen->isEmpty()) return;
    addSyncFolder(*chosen);
}

void DesktopViewModel::addSyncFolder(const QString& localPath) {
    if (!isPaired_) {
        setErrorMessage(texts::connectDeviceFirst);
        return;
    }
    // The plan is checked against the current bindings before anything changes, so a refusal
    // leaves the list as it was. A relative path is resolved against the working directory: "docs"
    // under /home/u becomes /home/u/docs. The binding may be dereferenced only once the refusal
    // has been ruled out.
    const BindingPlan plan = planBinding({.chosenPath = QFileInfo(localPath).absoluteFilePath(),
                                          .existing = syncFolders_,
                                          .shares = shares_,
                                          .selectedShareID = selectedShareID_,
                                          .remotePathInput = remotePathInput_});
    if (plan.refusal) {
        setErrorMessage(*plan.refusal);
        return;
    }
    // The edit is made on a copy and goes in through the setter, which must run before
    // saveSyncFolders(), since that takes no list of its own.
    SyncFolderList folders = syncFolders_;
    folders.push_back(*plan.binding);
    setSyncFolders(std::move(folders));
    saveSyncFolders();
    setErrorMessage(QString());
    setStatus(texts::folderAdded);
    restartIfSyncing();
}

// An id that matches nothing removes nothing, yet the list is still saved and a running sync
// restarted.
void DesktopViewModel::removeSyncFolder(const QString& id) {
    const std::string key = id.toStdString();
    SyncFolderList folders = syncFolders_;
    std::erase_if(folders, [&key](const SyncFolderConfig& binding) { return binding.id == key; });
    setSyncFolders(std::move(folders));
    // The cache looks engines up by binding id alone, so an entry left here would outlive its
    // binding. Whoever still holds the shared pointer keeps the engine alive until done with it.
    engines_.remove(key);
    saveSyncFolders();
    // What the binding left to look at goes with it.
    pruneAttention();
    if (bindingStates_.erase(key) > 0) emit bindingStatesChanged();
    restartIfSyncing();
}

// Unlike removal, an unknown id returns before anything is saved or restarted. The restart is what
// makes a running loop take up the change in its folder watch.
void DesktopViewModel::setFolderEnabled(const QString& id, bool enabled) {
    const std::string key = id.toStdString();
    SyncFolderList folders = syncFolders_;
    auto binding = std::find_if(folders.begin(), folders.end(), [&key](const SyncFolderConfig& b) { return b.id == key; });
    if (binding == folders.end()) return;
    binding->isEnabled = enabled;
    setSyncFolders(std::move(folders));
    saveSyncFolders();
    restartIfSyncing();
}

void DesktopViewModel::confirmBindingFolder(const QString& id) {
    // Confirming has no refusal of its own, hence the empty string; an exception still reaches the
    // user through actOnBindingEngine().
    actOnBindingEngine(id, [](SyncEngine& engine) {
        engine.confirmRoot();
        return QString();
    }, texts::folderConfirmed);
}

void DesktopViewModel::allowHeldDeletions(const QString& id) {
    actOnBindingEngine(id, [](SyncEngine& engine) {
        return engine.allowHeldDeletions() ? QString() : texts::noHeldDeletions;
    }, texts::heldDeletionsAllowed);
}

// A user's answer to what a binding's row asked: `act` returns the refusal's text, or
// nothing when it went through; then the row's attention and the error are cleared.
void DesktopViewModel::actOnBindingEngine(const QString& id, const std::function<QString(SyncEngine&)>& act,
                                          QString (*done)(const QString& remoteName)) {
    const SyncFolderConfig* binding = bindingWithID(id.toStdString());
    if (!binding) return;
    const QString name = QString::fromStdString(binding->remoteName);
    // This is the same cache the sync cycles draw from, so the answer reaches the engine instance
    // that the next pass will use.
    const std::shared_ptr<SyncEngine> engine = engines_.engine(*binding, serverURL_, *platform_.secrets);
    if (!engine) {
        setErrorMessage(texts::engineBuildFailed(name));
        return;
    }
    QString refusal;
    // Whatever is thrown becomes a refusal text, so both kinds of failure leave by the same return
    // below and keep the row's attention in place.
    try {
        refusal = act(*engine);
    } catch (...) {
        refusal = describe(std::current_exception());
    }
    if (!refusal.isEmpty()) {
        setErrorMessage(texts::scoped(name, refusal));
        return;
    }
    setAttention(binding->id, std::nullopt);
    setErrorMessage(QString());
    setStatus(done(name));
}

void DesktopViewModel::openRecoveryFolder(const QString& id) {
    const auto binding = std::find_if(syncFolders_.begin(), syncFolders_.end(),
                                      [key = id.toStdString()](const SyncFolderConfig& b) { return b.id == key; });
    if (binding == syncFolders_.end()) return;
    // Only the binding's own folder: a link in its place could lead anywhere.
    const QFileInfo folder(recoveryFolderOf(*binding));
    // isDir() follows links, so a link to a directory would pass it; the link test has to stand
    // beside it. A folder that does not exist fails isDir() and gets the same message.
    if (folder.isSymLink() || !folder.isDir()) {
        setErrorMessage(texts::noRecoveryFolder);
        return;
    }
    openLocal(folder.absoluteFilePath());
}

}  // namespace zelu
