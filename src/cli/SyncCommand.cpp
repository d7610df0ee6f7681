// zelu sync: one cycle on request (--once), or the automatic loop until SIGINT/SIGTERM.
#include <algorithm>
#include <memory>
#include <optional>

#include <QEventLoop>

#include "app/AppTexts.h"
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Connection.h"
#include "cli/Output.h"
#include "cli/ProgressLine.h"
#include "cli/SyncReport.h"

namespace zelu::cli {

namespace {

// Failures as the main window shows them: "<remoteName>: <error>".
void reportFailures(const CycleOutcome& outcome, std::ostream& err) {
    for (const BindingOutcome& visited : outcome)
        if (visited.failed()) err << printable(visited.binding.remoteName) << ": " << printable(visited.error) << "\n";
    err.flush();
}

bool anyFailed(const CycleOutcome& outcome) {
    return std::any_of(outcome.begin(), outcome.end(), [](const BindingOutcome& b) { return b.failed(); });
}

// Not paired, the token's store out of reach, the service out of reach or refusing the
// token: each said as what it is, with its own exit status.
int refuseUnpaired(const Invocation& call, const DesktopViewModel& model, std::ostream& err) {
    return reportConnection(err, connectionOf(model, chosenTokenFile(call)));
}

// A run cut short by a signal ends as a shell reports a program the signal ended:
// 128 + its number (130 for SIGINT, 143 for SIGTERM).
int interruptedStatus(Session& session, std::ostream& err) {
    reportFailure(err, texts::interrupted);
    const int number = session.stopSignals().received();
    return number > 0 ? 128 + number : 1;
}

// Hands each pass result to `report` while it lives: a pass that ends after the command
// is done (drained when the session closes) reaches no report.
class ReportPasses {
public:
    ReportPasses(Session& session, SyncReport& report, TerminalProgress& progress) : session_(session) {
        session.onPass([&report, &progress](const SyncFolderConfig& binding, const SyncSummary* summary,
                                            const std::string& error, bool busy) {
            progress.clear();
            if (busy) report.leftOut(binding, error);
            else report.pass(binding, summary, error);
        });
    }
    ~ReportPasses() { session_.onPass({}); }
    ReportPasses(const ReportPasses&) = delete;
    ReportPasses& operator=(const ReportPasses&) = delete;

private:
    Session& session_;
};

std::unique_ptr<SyncReport> makeReport(const Invocation& call, std::ostream& out) {
    if (call.json) return std::make_unique<JsonSyncReport>(out, call.all);
    return std::make_unique<TextSyncReport>(out, call.all);
}

int runOnce(const Invocation& call, Session& session, std::ostream& out, std::ostream& err) {
    DesktopViewModel& model = session.model();
    // With the device paired, an error left by the start-up check is a failed shares
    // refresh: the cycle still runs, and the failure is reported with it.
    const QString startupError = model.errorMessage();
    if (!model.isPaired()) return refuseUnpaired(call, model, err);
    bool noneEnabled = false;
    QObject::connect(&model, &DesktopViewModel::cycleFinished, &model,
                     [&] { noneEnabled = model.status() == zelu::texts::noEnabledFolder; });
    const std::unique_ptr<SyncReport> report = makeReport(call, out);
    bool finished = false;
    {
        TerminalProgress progress;
        ReportPasses reporting(session, *report, progress);
        finished = session.runUntil(&DesktopViewModel::cycleFinished, [&] { model.syncNow(); });
    }
    const std::optional<std::string> sharesError = nonEmpty(startupError);
    if (!finished) {
        report->finish(sharesError, texts::interrupted);
        reportFailures(session.outcomes(), err);
        return interruptedStatus(session, err);
    }
    if (noneEnabled) return reportFailure(err, model.status());  // no cycle ran: nothing to print
    report->finish(sharesError, std::nullopt);
    reportFailures(session.outcomes(), err);
    if (sharesError) reportFailure(err, *sharesError);
    return anyFailed(session.outcomes()) || sharesError ? 1 : 0;
}

// Each cycle's results are printed as they come; the loop ends only on a stop signal.
int runLoop(const Invocation& call, Session& session, std::ostream& out, std::ostream& err) {
    DesktopViewModel& model = session.model();
    const QString startupError = model.errorMessage();
    if (!model.isPaired()) return refuseUnpaired(call, model, err);
    if (!startupError.isEmpty()) reportFailure(err, startupError);  // the shares refresh; the loop still runs
    TerminalProgress progress;
    TextSyncReport report(out, call.all);
    ReportPasses reporting(session, report, progress);
    QObject::connect(&model, &DesktopViewModel::cycleFinished, &model, [&] {
        progress.clear();
        reportFailures(session.outcomes(), err);
        if (session.outcomes().empty()) err << model.status().toStdString() << std::endl;
        session.clearOutcomes();
    });
    // A folder that cannot be watched waits for the pause; said once, on stderr.
    QObject::connect(&model, &DesktopViewModel::watchNotice, &model, [&](const QString& message) {
        progress.clear();
        err << printable(message.toStdString()) << std::endl;
    });
    model.startSync();
    if (!model.isSyncing()) return reportFailure(err, model.errorMessage());
    QEventLoop loop;
    QObject::connect(&session.stopSignals(), &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    loop.exec();
    model.stopSync();
    progress.clear();
    out << model.status().toStdString() << std::endl;
    return 0;
}

}  // namespace

int runSync(const Invocation& call, std::ostream& out, std::ostream& err) {
    Session session(sessionOptions(call), out);
    // The loop's way to end is a stop signal, so it ends with 0 however early it comes.
    if (!session.settle()) return call.once ? interruptedStatus(session, err) : (reportFailure(err, texts::interrupted), 0);
    return call.once ? runOnce(call, session, out, err) : runLoop(call, session, out, err);
}

}  // namespace zelu::cli
