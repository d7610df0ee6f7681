// Construction, the observable state and its setters, settings, launch at login and
// window control. Pairing, account, folders and the scheduler have files of their own.
#include "app/DesktopViewModel.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "app/AppTexts.h"
#include "app/AutoSyncLoop.h"
#include "app/BackgroundTask.h"
#include "app/FolderRules.h"
#include "app/PairingSession.h"
#include "service/Transport.h"

namespace zelu {

namespace {

// Emits the change signals of the derived properties if a state change moved them.
class DerivedWatch {
public:
    // Takes the derived values before a setter changes the field; the destructor compares them
    // with fresh ones. A setter must therefore create it before calling assign().
    explicit DerivedWatch(DesktopViewModel& model)
        : model_(model), hadFolder_(model.hasFolder()), symbol_(model.menuBarSymbol()) {}
    // Runs when the setter returns, after the field's own signal. With an error showing,
    // setIsSyncing(true) leaves the warning symbol in place and nothing is emitted here; without
    // one, the symbol moves to syncing and its signal goes out.
    ~DerivedWatch() {
        if (model_.hasFolder() != hadFolder_) emit model_.hasFolderChanged();
        if (model_.menuBarSymbol() != symbol_) emit model_.menuBarSymbolChanged();
    }

private:
    DesktopViewModel& model_;
    bool hadFolder_;
    QString symbol_;
};

// Setting an equal value emits nothing, so a view that writes back what it was just told does not
// start a loop. The field is assigned before the signal, so slots that call the getter see the new
// value.
template <class T, class Signal>
void assign(DesktopViewModel* model, T& field, const T& value, Signal changed) {
    if (field == value) return;
    field = value;
    emit(model->*changed)();
}

void requirePlatform(const PlatformServices& platform) {
    if (!platform.settings || !platform.secrets || !platform.loginItem || !platform.browser)
        throw std::invalid_argument("DesktopViewModel needs settings, secrets, login item and browser services");
}

}  // namespace

// The comma expression checks the services before they are moved in, since settings_ dereferences
// platform_.settings right after. That needs platform_ to be declared before settings_ in the
// class, as members are initialised in declaration order.
DesktopViewModel::DesktopViewModel(PlatformServices platform, ControllerOptions options, QObject* parent)
    : QObject(parent),
      platform_((requirePlatform(platform), std::move(platform))),
      options_(options),
      settings_(*platform_.settings) {
    // Work beyond 32 running tasks waits in the pool's queue.
    workers_.setMaxThreadCount(32);
    // The automatic loop's pass runs on a pool thread. One that outlives the pause runs
    // the next cycle's pass too, with its transfer handle, instead of a thread ending at
    // the end of every pause and a new one starting.
    const std::chrono::milliseconds keep = std::max<std::chrono::milliseconds>(std::chrono::seconds(30), 2 * options_.syncPause);
    // A pause of 10 s gives 30 s, as twice the pause is less than that; a pause of 60 s gives 120
    // s. The cap is there because Qt takes the timeout as an int of milliseconds, and a negative
    // one would mean that threads never expire.
    workers_.setExpiryTimeout(int(std::min<std::chrono::milliseconds::rep>(keep.count(), std::numeric_limits<int>::max())));
    // Configured before the account refresh at the end of the constructor.
    if (auto bundle = settings_.caBundlePath()) Transport::configure({.extraCABundle = bundle->toStdString()});
    std::chrono::milliseconds fullScan = options_.fullScanInterval;
    // A stored interval wins over the one in the options.
    if (auto stored = settings_.fullScanInterval()) fullScan = *stored;
    engines_.setFullScanInterval(fullScan);
    engines_.setListsUnchanged(options_.listsUnchanged);

    // From here fields are assigned directly, not through the setters: nobody can be connected to
    // this object's signals yet.
    serverURL_ = settings_.serverURL();
    deviceName_ = platform_.hostName.isEmpty() ? texts::fallbackDeviceName : platform_.hostName;
    syncFolders_ = settings_.loadSyncFolders();
    engines_.setDeletionThreshold(settings_.deletionThreshold());
    selectedShareID_ = QString::fromUtf8(myDriveTarget);
    status_ = texts::connectFirstStatus;
    // Says only that the secret store holds something; it has not been checked with the server at
    // this point.
    isPaired_ = platform_.secrets->load().has_value();
    lastSync_ = texts::noSyncYet;
    // Read from the login item itself, not from the value setLaunchAtLogin() saved, so the switch
    // shows what is really set.
    launchAtLogin_ = platform_.loginItem->status() == LoginItem::Status::Enabled;
    syncGeneration_ = QUuid::createUuid();
    loadAttention();
    // Without this option transfers_ stays null, and transfer() and passTransfers() return their
    // empty values.
    if (options_.reportsTransfers) {
        transfers_ = std::make_unique<TransferMonitor>(options_.transferInterval);
        connect(transfers_.get(), &TransferMonitor::changed, this, &DesktopViewModel::transferChanged);
    }

    if (isPaired_) {
        status_ = texts::pairedAtStartup;
        // The shares are passed on as the follow-up step of the account refresh, not requested
        // beside it.
        refreshAccountThen([this] { refreshSharesThen({}); });
    }
}

DesktopViewModel::~DesktopViewModel() {
    // Nothing may reach the views any more; workers are cut off and drained before the
    // members they report to go away.
    blockSignals(true);
    lifetimeToken_->cancel();
    if (syncTask_) syncTask_->cancel();
    if (pairingTask_) pairingTask_->cancel();
    // Blocks until the pool is idle. The cancels come first, or closing would wait for a running
    // pass to end by itself.
    workers_.waitForDone();
}

bool DesktopViewModel::hasFolder() const {
    for (const SyncFolderConfig& binding : syncFolders_)
        if (binding.isEnabled) return true;
    return false;
}

// The order is the priority: an error hides a running sync, and a running sync hides the ready
// state. Ready needs both a pairing and an enabled folder.
QString DesktopViewModel::menuBarSymbol() const {
    if (!errorMessage_.isEmpty()) return texts::symbolWarning;
    if (isSyncing_) return texts::symbolSyncing;
    if (isPaired_ && hasFolder()) return texts::symbolReady;
    return texts::symbolIdle;
}

// Returns a reference, so the empty case needs an object that outlives the call; hence the static.
const std::optional<TransferState>& DesktopViewModel::transfer() const {
    static const std::optional<TransferState> none;
    return transfers_ ? transfers_->current() : none;
}

const std::optional<PassTransfers>& DesktopViewModel::passTransfers() const {
    static const std::optional<PassTransfers> none;
    return transfers_ ? transfers_->pass() : none;
}

void DesktopViewModel::setServerURL(const QString& url) { assign(this, serverURL_, url, &DesktopViewModel::serverURLChanged); }
void DesktopViewModel::setDeviceName(const QString& name) {
    assign(this, deviceName_, name, &DesktopViewModel::deviceNameChanged);
}
void DesktopViewModel::setSelectedShareID(const QString& shareID) {
    assign(this, selectedShareID_, shareID, &DesktopViewModel::selectedShareIDChanged);
}
void DesktopViewModel::setRemotePathInput(const QString& path) {
    assign(this, remotePathInput_, path, &DesktopViewModel::remotePathInputChanged);
}
void DesktopViewModel::setSyncFolders(SyncFolderList folders) {
    // A change of folders can move both derived values: when paired, idle and without an error,
    // disabling the last enabled binding turns hasFolder() false and the symbol from ready to
    // idle.
    DerivedWatch watch(*this);
    assign(this, syncFolders_, folders, &DesktopViewModel::syncFoldersChanged);
}
void DesktopViewModel::setShares(std::vector<DesktopShare> shares) {
    assign(this, shares_, shares, &DesktopViewModel::sharesChanged);
}
void DesktopViewModel::setFileStatuses(std::vector<FileSyncStatus> lines) {
    assign(this, fileStatuses_, lines, &DesktopViewModel::fileStatusesChanged);
}
void DesktopViewModel::setPairingCode(const QString& code) {
    // A new code belongs to a new pairing: the old one's page goes with it.
    if (code != pairingCode_) setPairingURL(QString());
    // Comes after the URL is cleared, so a slot on pairingCodeChanged does not find the new code
    // next to the old page.
    assign(this, pairingCode_, code, &DesktopViewModel::pairingCodeChanged);
}
void DesktopViewModel::setPairingURL(const QString& url) {
    assign(this, pairingURL_, url, &DesktopViewModel::pairingURLChanged);
}
void DesktopViewModel::setStatus(const QString& text) { assign(this, status_, text, &DesktopViewModel::statusChanged); }
void DesktopViewModel::setErrorMessage(const QString& text) {
    DerivedWatch watch(*this);
    assign(this, errorMessage_, text, &DesktopViewModel::errorMessageChanged);
}
void DesktopViewModel::setIsPaired(bool paired) {
    DerivedWatch watch(*this);
    assign(this, isPaired_, paired, &DesktopViewModel::isPairedChanged);
}
void DesktopViewModel::setIsSyncing(bool syncing) {
    DerivedWatch watch(*this);
    assign(this, isSyncing_, syncing, &DesktopViewModel::isSyncingChanged);
}
void DesktopViewModel::setLastSync(const QString& text) {
    assign(this, lastSync_, text, &DesktopViewModel::lastSyncChanged);
}
void DesktopViewModel::setLastSummary(const QString& text) {
    assign(this, lastSummary_, text, &DesktopViewModel::lastSummaryChanged);
}
void DesktopViewModel::setAccountName(const QString& name) {
    assign(this, accountName_, name, &DesktopViewModel::accountNameChanged);
}
void DesktopViewModel::setQuotaText(const QString& text) {
    assign(this, quotaText_, text, &DesktopViewModel::quotaTextChanged);
}
void DesktopViewModel::setLaunchAtLoginState(bool enabled) {
    assign(this, launchAtLogin_, enabled, &DesktopViewModel::launchAtLoginChanged);
}

void DesktopViewModel::saveServer() {
    // Trimmed through the setter, so the views show exactly the text that is saved.
    setServerURL(trimWhitespace(serverURL_));
    settings_.saveServerURL(serverURL_);
}

void DesktopViewModel::saveSyncFolders() { settings_.saveSyncFolders(syncFolders_); }

void DesktopViewModel::restartIfSyncing() {
    if (isSyncing_) startSync();
}

void DesktopViewModel::setLaunchAtLogin(bool enabled) {
    LoginItem& item = *platform_.loginItem;
    try {
        if (enabled) item.registerItem();
        else item.unregisterItem();
    } catch (...) {
        // The call may have failed at any step, so the switch is set from the actual status. The
        // saved setting is left as it was.
        setLaunchAtLoginState(item.status() == LoginItem::Status::Enabled);
        setErrorMessage(texts::loginItemFailedPrefix + describe(std::current_exception()));
        return;
    }
    // Asked again even after success, because registering may still leave the item waiting for
    // approval. In that case the switch returns to off, false is saved, and the message below says
    // that approval is needed.
    const bool on = item.status() == LoginItem::Status::Enabled;
    setLaunchAtLoginState(on);
    settings_.saveLaunchAtLogin(on);
    // An empty text also clears whatever error was showing before.
    setErrorMessage(enabled && !on ? texts::loginItemNeedsApproval : QString());
}

void DesktopViewModel::openMainWindow() {
    // Does nothing until an opener has been set.
    if (mainWindowOpener_) mainWindowOpener_();
}

}  // namespace zelu
