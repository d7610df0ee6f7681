// DesktopViewModel: the application controller. It owns the observable state the views
// show (every property notifies on change), the folder bindings and their settings, the
// device pairing, the account and share lists, and the sync scheduler with its engine
// cache. It lives on the main thread; service calls and sync passes run on workers and
// report back to the main thread, so no operation here blocks on the network.
//
//   DesktopViewModel model(makeNativePlatform());
//   QObject::connect(&model, &DesktopViewModel::statusChanged, label, &QLabel::setText);
//   model.beginPairing();        // the approval page opens in the browser
//   model.chooseFolder();        // shows the folder chooser, adds a binding
//   model.startSync();           // the automatic loop: a cycle every 30 s
//
// Operations that can fail never throw: they report through `status` and
// `errorMessage`. The asynchronous ones announce their end with a *Finished signal.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include "app/AppSettings.h"
#include "app/AttentionList.h"
#include "app/AttentionStore.h"
#include "app/BindingState.h"
#include "app/BindingAttention.h"
#include "app/EngineCache.h"
#include "app/MetaTypes.h"
#include "app/PassNotices.h"
#include "app/SyncFolderConfig.h"
#include "app/TransferMonitor.h"
#include "platform/PlatformServices.h"
#include "service/Cancellation.h"
#include "sync/watch/ChangeWatcher.h"

namespace zelu {

class AutoSyncLoop;
class PairingSession;
class SyncCycle;

struct ControllerOptions {
    std::chrono::milliseconds pairingPollInterval{3000};
    int maxPairingPolls = 180;
    std::chrono::milliseconds syncPause{30000};
    // Follow file transfers for the views (transfer()). The process has one transfer
    // observer at a time, so only the desktop application asks for it.
    bool reportsTransfers = false;
    std::chrono::milliseconds transferInterval{250};
    // A change in a bound folder ends the pause: `watchQuiet` after the last change, at
    // most `watchLongest` after the first.
    bool watchFolders = true;
    std::chrono::milliseconds watchQuiet{2000};
    std::chrono::milliseconds watchLongest{10000};
    std::size_t maxWatchedFolders = ChangeWatcherOptions{}.maxWatchedFolders;
    // A watched folder that saw no change is scanned in full at least this often (the
    // "fullScanMinutes" setting, when stored, wins).
    std::chrono::milliseconds fullScanInterval{std::chrono::minutes(10)};
    // Each pass gives a line for every file it found in sync (the window's file list);
    // the command line asks for them only with --all.
    bool listsUnchanged = true;
};

class DesktopViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverURL READ serverURL WRITE setServerURL NOTIFY serverURLChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(std::vector<zelu::SyncFolderConfig> syncFolders READ syncFolders NOTIFY syncFoldersChanged)
    Q_PROPERTY(QString selectedShareID READ selectedShareID WRITE setSelectedShareID NOTIFY selectedShareIDChanged)
    Q_PROPERTY(QString remotePathInput READ remotePathInput WRITE setRemotePathInput NOTIFY remotePathInputChanged)
    Q_PROPERTY(std::vector<zelu::DesktopShare> shares READ shares NOTIFY sharesChanged)
    Q_PROPERTY(std::vector<zelu::FileSyncStatus> fileStatuses READ fileStatuses NOTIFY fileStatusesChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingCodeChanged)
    // The approval page of the pairing under way, shown beside its code for a user whose
    // browser did not open; empty whenever the code is.
    Q_PROPERTY(QString pairingURL READ pairingURL NOTIFY pairingURLChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isPaired READ isPaired NOTIFY isPairedChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QString lastSync READ lastSync NOTIFY lastSyncChanged)
    Q_PROPERTY(QString lastSummary READ lastSummary NOTIFY lastSummaryChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountNameChanged)
    Q_PROPERTY(QString quotaText READ quotaText NOTIFY quotaTextChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool hasFolder READ hasFolder NOTIFY hasFolderChanged)
    Q_PROPERTY(QString menuBarSymbol READ menuBarSymbol NOTIFY menuBarSymbolChanged)
    Q_PROPERTY(std::vector<zelu::AttentionEntry> attention READ attention NOTIFY attentionChanged)

public:
    explicit DesktopViewModel(PlatformServices platform, ControllerOptions options = {}, QObject* parent = nullptr);
    ~DesktopViewModel() override;

    const QString& serverURL() const { return serverURL_; }
    const QString& deviceName() const { return deviceName_; }
    const SyncFolderList& syncFolders() const { return syncFolders_; }
    const QString& selectedShareID() const { return selectedShareID_; }
    const QString& remotePathInput() const { return remotePathInput_; }
    const std::vector<DesktopShare>& shares() const { return shares_; }
    const std::vector<FileSyncStatus>& fileStatuses() const { return fileStatuses_; }
    const QString& pairingCode() const { return pairingCode_; }
    const QString& pairingURL() const { return pairingURL_; }
    const QString& status() const { return status_; }
    const QString& errorMessage() const { return errorMessage_; }
    bool isPaired() const { return isPaired_; }
    // The error of the last account check when it failed (a refused token, a service
    // that cannot be reached), null when none failed since the last one that passed.
    const std::exception_ptr& accountCheckFailure() const { return accountCheckFailure_; }
    bool isSyncing() const { return isSyncing_; }
    const QString& lastSync() const { return lastSync_; }
    const QString& lastSummary() const { return lastSummary_; }
    const QString& accountName() const { return accountName_; }
    const QString& quotaText() const { return quotaText_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    // At least one binding is enabled.
    bool hasFolder() const;
    // Name of the symbol image the menu-bar item shows for the current state.
    QString menuBarSymbol() const;
    // The file transfer in flight with its rate, updated a few times a second while it
    // runs; none without `reportsTransfers`. Notifies through transferChanged().
    const std::optional<TransferState>& transfer() const;
    // How far the running pass's transfers have come, of its plan; none outside a pass
    // with transfers. Notifies through transferChanged() too.
    const std::optional<PassTransfers>& passTransfers() const;
    // What needs the user's attention, newest first; kept across passes and runs until
    // dismissed or its cause is gone (AttentionList.h).
    const AttentionEntries& attention() const { return attention_.entries(); }
    // How each binding is doing (BindingState.h); notifies through bindingStatesChanged().
    const BindingStates& bindingStates() const { return bindingStates_; }

    // What an entry's own action does, by kind (held work is let through by whoever
    // holds it). Without a handler the entry offers no action.
    enum class AttentionTarget { File, RecoveryCopy, Folder };
    using AttentionAction = std::function<void(const AttentionEntry&)>;
    void setAttentionActionHandler(AttentionEntry::Kind kind, AttentionAction handler);
    bool offersAction(const AttentionEntry& entry) const;
    // The work `bindingID` holds now, as entries of kind Held; replaces what it held
    // before. New entries are told like a pass's (passNotice).
    void setHeldWork(const QString& bindingID, AttentionEntries held);
    // Bindings that wait for the user (BindingAttention.h); notifies through
    // bindingAttentionChanged().
    const BindingAttentions& bindingAttention() const { return waiting_; }

    // Editable inputs of the main window.
    void setServerURL(const QString& url);
    void setDeviceName(const QString& name);
    void setSelectedShareID(const QString& shareID);
    void setRemotePathInput(const QString& path);

    // What openMainWindow() does; set by the user interface.
    void setMainWindowOpener(std::function<void()> opener) { mainWindowOpener_ = std::move(opener); }

public slots:
    // Settings and pairing.
    void saveServer();
    void beginPairing();
    void cancelPairing();
    // Stops sync, revokes the device when the service can be reached, then always
    // forgets the token and the account state. Hides QObject::disconnect on purpose:
    // call QObject::disconnect explicitly for signal connections.
    void disconnect();

    // Account and shares, asynchronous.
    void refreshAccount();
    void refreshShares();

    // Bindings.
    void chooseFolder();
    // chooseFolder() after the chooser: the checks, then the new binding.
    void addSyncFolder(const QString& localPath);
    void removeSyncFolder(const QString& id);
    void setFolderEnabled(const QString& id, bool enabled);
    // Opens the binding's recovery folder in the file manager; reports when it has none.
    void openRecoveryFolder(const QString& id);
    // Opens the binding's local folder in the file manager.
    void openBindingFolder(const QString& id);

    // Attention entries, by key: open the file, its kept version or the folder that
    // holds it; dismiss it; run its own action.
    void openAttentionItem(const QString& key, zelu::DesktopViewModel::AttentionTarget target);
    void dismissAttention(const QString& key);
    void runAttentionAction(const QString& key);
    // Opens a status line's file (its folder when the file is not there).
    void openStatusLine(const zelu::FileSyncStatus& line);
    // Remote folders a binding does not sync on this computer, named relative to its
    // remote folder. Leaving out a folder whose local copy is here needs `moveLocalCopy`
    // (the window asks first): the copy then goes to the recovery area; without it
    // nothing changes and the error says why. Nothing is deleted in the cloud. True when
    // the folder is now left out (or synced again).
    bool excludeRemoteFolder(const QString& id, const QString& remotePath, bool moveLocalCopy);
    bool includeRemoteFolder(const QString& id, const QString& remotePath);
    // Whether leaving out `remotePath` would move a local copy aside.
    bool hasLocalCopy(const QString& id, const QString& remotePath) const;
    // The folders of a binding's remote folder, for the window's tree of check boxes:
    // loaded in the background from its listing, in path order; remoteFoldersLoaded(id)
    // tells when they are there (or errorMessage says why not).
    void loadRemoteFolders(const QString& id);
    std::vector<std::string> remoteFolders(const QString& id) const;
    // The user confirms that the folder now at the binding's path is the binding's: its
    // next pass compares the baseline against it. Reports through status/errorMessage.
    void confirmBindingFolder(const QString& id);
    // The user lets the deletions a pass held back through; the next pass carries them.
    void allowHeldDeletions(const QString& id);

    // Scheduler.
    void startSync();
    void stopSync();
    void syncNow();

    // Start-up and window control.
    void setLaunchAtLogin(bool enabled);
    void openMainWindow();

signals:
    void serverURLChanged();
    void deviceNameChanged();
    void syncFoldersChanged();
    void selectedShareIDChanged();
    void remotePathInputChanged();
    void sharesChanged();
    void fileStatusesChanged();
    void pairingCodeChanged();
    void pairingURLChanged();
    void statusChanged();
    void errorMessageChanged();
    void isPairedChanged();
    void isSyncingChanged();
    void lastSyncChanged();
    void lastSummaryChanged();
    void accountNameChanged();
    void quotaTextChanged();
    void launchAtLoginChanged();
    void hasFolderChanged();
    void menuBarSymbolChanged();
    void transferChanged();
    void attentionChanged();
    void bindingStatesChanged();

    // Ends of asynchronous work, for callers that wait (the command line, tests).
    void pairingFinished();
    void disconnectFinished();
    void accountRefreshFinished();
    void sharesRefreshFinished();
    void remoteFoldersLoaded(const QString& id);
    void cycleFinished();
    // One binding's pass ended (in cycle order, before cycleFinished), for callers that
    // report per binding (the command line). `message` is the error's own description.
    void bindingSynced(const zelu::SyncFolderConfig& binding, const zelu::SyncSummary& summary);
    void bindingFailed(const zelu::SyncFolderConfig& binding, const QString& message);
    // Another program is syncing the binding; this cycle left it out (not a failure).
    void bindingBusy(const zelu::SyncFolderConfig& binding, const QString& message);
    // Something the user should hear about even with no window open: versions kept in
    // a recovery folder, or a binding failing (once while the same failure repeats).
    void passNotice(const zelu::PassNotice& notice);
    // A pass that went through but left paths out: its lines are merged like a
    // successful pass's, and the binding is reported as failed with `message`.
    void bindingPartlySynced(const zelu::SyncFolderConfig& binding, const zelu::SyncSummary& summary,
                             const QString& message);
    // A bound folder is not watched for changes (it waits for the pause), or changes in
    // it were lost; told once per loop and also set as `status`.
    void watchNotice(const QString& message);
    void bindingAttentionChanged();

private:
    void setSyncFolders(SyncFolderList folders);
    void setShares(std::vector<DesktopShare> shares);
    void setFileStatuses(std::vector<FileSyncStatus> lines);
    void setPairingCode(const QString& code);
    void setPairingURL(const QString& url);
    void setStatus(const QString& text);
    void setErrorMessage(const QString& text);
    void setIsPaired(bool paired);
    void setIsSyncing(bool syncing);
    void setLastSync(const QString& text);
    void setLastSummary(const QString& text);
    void setAccountName(const QString& name);
    void setQuotaText(const QString& text);
    void setLaunchAtLoginState(bool enabled);
    void setBindingState(const std::string& id, const std::function<void(BindingState&)>& change);
    void notifyDerived(bool hadFolder, const QString& oldSymbol);

    void saveSyncFolders();
    void restartIfSyncing();
    bool moveLocalCopyAside(const SyncFolderConfig& binding, const std::string& path);

    // Pairing.
    void onPairingApproved();
    void onPairingFailed(const QString& message);
    void onPairingCancelled();

    // Account and shares, with a continuation for flows that wait for them.
    void refreshAccountThen(std::function<void()> next);
    void refreshSharesThen(std::function<void()> next);
    void applyShares(std::vector<DesktopShare> shares);

    // Scheduler.
    // A loop's cycle carries the loop's generation and reports into the status only while
    // that loop is the newest; a requested cycle (no generation) always reports.
    SyncCycle* makeCycle(std::shared_ptr<CancelToken> token, std::optional<QUuid> loopGeneration);
    void watchChanges(AutoSyncLoop& loop);
    void onPassSucceeded(const SyncFolderConfig& binding, const SyncSummary& summary, bool reportsStatus);
    void onPassFailed(const SyncFolderConfig& binding, const QString& message);
    void onPassSkippedPaths(const SyncFolderConfig& binding, const SyncSummary& summary, const QString& message,
                            bool reportsStatus);
    void onPassNeedsFolderConfirmation(const SyncFolderConfig& binding, const QString& message, bool reportsStatus);
    void setAttention(const std::string& bindingID, std::optional<BindingAttention> attention);
    void noteHeldDeletions(const SyncFolderConfig& binding, const SyncSummary& summary);
    void onPassBusy(const SyncFolderConfig& binding, const QString& message, bool reportsStatus);
    void onRequestedCycleFinished();

    // Attention list.
    void loadAttention();
    void takeAttention(const SyncFolderConfig& binding, const SyncSummary& summary);
    void pruneAttention();
    void attentionStored();
    void tellNewAttention(const SyncFolderConfig& binding, const AttentionEntries& added);
    const SyncFolderConfig* bindingWithID(const std::string& id) const;
    void actOnBindingEngine(const QString& id, const std::function<QString(SyncEngine&)>& act,
                            QString (*done)(const QString& remoteName));
    void openLocal(const QString& path);

    PlatformServices platform_;
    ControllerOptions options_;
    AppSettings settings_;

    QString serverURL_;
    QString deviceName_;
    SyncFolderList syncFolders_;
    QString selectedShareID_;
    QString remotePathInput_;
    std::vector<DesktopShare> shares_;
    std::vector<FileSyncStatus> fileStatuses_;
    QString pairingCode_;
    QString pairingURL_;
    QString status_;
    QString errorMessage_;
    bool isPaired_ = false;
    std::exception_ptr accountCheckFailure_;
    bool isSyncing_ = false;
    QString lastSync_;
    QString lastSummary_;
    QString accountName_;
    QString quotaText_;
    bool launchAtLogin_ = false;

    EngineCache engines_;
    QPointer<AutoSyncLoop> syncTask_;
    QUuid syncGeneration_;
    QPointer<PairingSession> pairingTask_;
    int requestedCycles_ = 0;
    FailureMemory failures_;
    AttentionStore attentionStore_{QString()};
    AttentionList attention_;
    AttentionEntries shownAttention_;
    RecoveryLookup recoveryLookup_;
    std::map<AttentionEntry::Kind, AttentionAction> attentionActions_;
    BindingStates bindingStates_;
    BindingAttentions waiting_;

    std::unique_ptr<TransferMonitor> transfers_;
    std::function<void()> mainWindowOpener_;
    // Workers for service calls and passes; cancelled and drained when the controller goes.
    std::shared_ptr<CancelToken> lifetimeToken_ = std::make_shared<CancelToken>();
    QThreadPool workers_;
    std::map<std::string, std::vector<std::string>> remoteFolders_;  // by binding id, as last loaded
};

}  // namespace zelu
