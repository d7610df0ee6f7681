/*
 * Runs the controller for one command and records how each binding's pass ended. The constructor
 * prepares the settings, starts the controller and connects its four pass signals; each goes
 * through passEnded, which tells the listener and then stores the outcome. Passes that carry a
 * summary also update the last run in the settings, which loadLastRun reads back.
 */
#include "cli/Session.h"

#include <QDateTime>

#include "app/ControllerLog.h"

namespace zelu::cli {

namespace {
// Shared by rememberLastRun and loadLastRun, possibly in different processes: a renamed key hides
// what was stored before.
constexpr const char* lastSyncKey = "lastSyncAt";
constexpr const char* lastSummaryKey = "lastSummary";
constexpr const char* caBundleKey = "caBundlePath";
}  // namespace

Session::Session(const SessionOptions& options, std::ostream& out) {
    CliPlatform platform = makeCliPlatform(out, options.chosenFolder, options.tokenFile);
    // A plain pointer that this class never deletes, taken before the services move into the
    // controller.
    settings_ = platform.settings;
    // The controller trusts the stored bundle when it starts, so it is stored first.
    if (options.caFile) settings_->setValue(caBundleKey, *options.caFile);
    model_ = std::make_unique<DesktopViewModel>(std::move(platform.services), options.controller);
    logControllerEvents(*model_);

    // A full success is the one outcome with a summary and an empty error.
    QObject::connect(model_.get(), &DesktopViewModel::bindingSynced, model_.get(),
                     [this](const SyncFolderConfig& binding, const SyncSummary& summary) {
                         passEnded(binding, &summary, {});
                         rememberLastRun(summary, binding);
                     });
    // Carries both a summary and a message: it is recorded as a success with an error text, and it
    // counts as a last run.
    QObject::connect(model_.get(), &DesktopViewModel::bindingPartlySynced, model_.get(),
                     [this](const SyncFolderConfig& binding, const SyncSummary& summary, const QString& message) {
                         passEnded(binding, &summary, message.toStdString());
                         rememberLastRun(summary, binding);
                     });
    // No summary, so the stored last run keeps showing the earlier pass.
    QObject::connect(model_.get(), &DesktopViewModel::bindingFailed, model_.get(),
                     [this](const SyncFolderConfig& binding, const QString& message) {
                         passEnded(binding, nullptr, message.toStdString());
                     });
    QObject::connect(model_.get(), &DesktopViewModel::bindingBusy, model_.get(),
                     [this](const SyncFolderConfig& binding, const QString& message) {
                         passEnded(binding, nullptr, message.toStdString(), /*busy=*/true);
                     });
}

Session::~Session() {
    // The handlers use outcomes_ and passListener_, which are declared after model_ and would be
    // destroyed before it. Resetting the model here keeps both alive for signals that come while
    // it shuts down.
    model_.reset();  // cancels and drains the workers, then the settings are written out
}

// Call it right after construction: runUntil sees only signals that arrive once it has connected.
// Without a token it returns at once, as there is no check to wait for.
bool Session::settle() {
    if (!model_->isPaired()) return true;
    // The check started in the constructor: account first, then the shares.
    return runUntil(&DesktopViewModel::sharesRefreshFinished, [] {});
}

void Session::passEnded(const SyncFolderConfig& binding, const SyncSummary* summary, std::string error, bool busy) {
    // The listener runs before the error text is moved into the outcome. Only whether there was a
    // summary is kept, not the summary itself.
    if (passListener_) passListener_(binding, summary, error, busy);
    outcomes_.push_back({binding, summary != nullptr, std::move(error), busy});
}

void Session::rememberLastRun(const SyncSummary& summary, const SyncFolderConfig& binding) {
    settings_->setValue(lastSyncKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    settings_->setValue(lastSummaryKey,
                        QString::fromStdString(binding.remoteName) + QStringLiteral(": ") +
                            QString::fromStdString(summary.message()));
    // Written out after each such pass, so that another process can read it while this one is
    // still running.
    settings_->sync();
}

std::optional<LastRun> loadLastRun(const SettingsStore& settings) {
    const QVariant at = settings.value(lastSyncKey);
    const QVariant summary = settings.value(lastSummaryKey);
    // Both values are needed; if either is missing there is no last run.
    if (!at.isValid() || !summary.isValid()) return std::nullopt;
    return LastRun{at.toString(), summary.toString()};
}

}  // namespace zelu::cli
