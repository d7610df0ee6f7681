// Session: one run of a command over the application controller.
//
// It builds the controller on the command line's platform services, waits for the
// controller's asynchronous work to end (a signal of the controller, or SIGINT /
// SIGTERM, whichever comes first), hands each binding's pass result to a listener as it
// comes, and keeps how each binding came out.
//
//   Session session(options, std::cout);
//   session.settle();                            // the start-up account and share check
//   bool done = session.runUntil(&DesktopViewModel::cycleFinished, [&] { session.model().syncNow(); });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include <QEventLoop>
#include <QString>

#include "app/DesktopViewModel.h"
#include "cli/CliPlatform.h"
#include "cli/CycleOutcome.h"
#include "cli/StopSignals.h"

namespace zelu::cli {

struct SessionOptions {
    ControllerOptions controller;
    std::optional<QString> chosenFolder;  // what the folder chooser hands over
    std::optional<QString> caFile;        // stored before the controller starts
    std::optional<std::string> tokenFile;  // --token-file: the token's store for this run
};

class Session {
public:
    Session(const SessionOptions& options, std::ostream& out);
    ~Session();

    DesktopViewModel& model() { return *model_; }
    SettingsStore& settings() { return *settings_; }
    StopSignals& stopSignals() { return stopSignals_; }

    // Waits for the account and share check the controller starts when a token is stored.
    // Returns false when interrupted.
    bool settle();

    // Connects to `finished`, runs `start`, and waits for `finished`. A stop signal ends
    // the wait early unless `onStop` returns false (it then asked the controller to wind
    // down, and the wait goes on for `finished`). Returns whether `finished` came.
    template <class Signal, class Start>
    bool runUntil(Signal finished, Start start, std::function<bool()> onStop = {}) {
        QEventLoop loop;
        bool done = false;
        auto connection = QObject::connect(model_.get(), finished, &loop, [&] {
            done = true;
            loop.quit();
        });
        auto stop = QObject::connect(&stopSignals_, &StopSignals::stopRequested, &loop, [&] {
            if (!onStop || onStop()) loop.quit();
        });
        start();
        if (!done) loop.exec();
        QObject::disconnect(connection);
        QObject::disconnect(stop);
        return done;
    }

    // Called with each pass result as it arrives; `summary` (null for a failed pass) is
    // valid only during the call, so nothing of a large pass is kept for later. `busy`:
    // another program was syncing the binding, and `error` is that line.
    using PassListener = std::function<void(const SyncFolderConfig& binding, const SyncSummary* summary,
                                            const std::string& error, bool busy)>;
    void onPass(PassListener listener) { passListener_ = std::move(listener); }

    // How each binding came out since the session began, in the order they arrived.
    const CycleOutcome& outcomes() const { return outcomes_; }
    void clearOutcomes() { outcomes_.clear(); }

private:
    void rememberLastRun(const SyncSummary& summary, const SyncFolderConfig& binding);
    void passEnded(const SyncFolderConfig& binding, const SyncSummary* summary, std::string error, bool busy = false);

    StopSignals stopSignals_;
    SettingsStore* settings_ = nullptr;
    std::unique_ptr<DesktopViewModel> model_;
    CycleOutcome outcomes_;
    PassListener passListener_;
};

// The last successful pass, kept in the settings so that a later `zelu status` (another
// process) can show it: ISO 8601 time under "lastSyncAt", the summary line under
// "lastSummary".
struct LastRun {
    QString at;       // ISO 8601, UTC
    QString summary;  // "<remoteName>: <summary message>"
};
std::optional<LastRun> loadLastRun(const SettingsStore& settings);

}  // namespace zelu::cli
