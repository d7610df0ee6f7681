// zelu sync: one cycle on request (--once), or the automatic loop until SIGINT/SIGTERM.
#include <algorithm>

#include <QEventLoop>

#include "app/AppTexts.h"
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/ProgressLine.h"

namespace zelu::cli {

namespace {

// Failures as the main window shows them: "<remoteName>: <error>".
void reportFailures(const CycleOutcome& outcome, std::ostream& err) {
    for (const BindingOutcome& visited : outcome)
        if (!visited.ok()) err << printable(visited.binding.remoteName) << ": " << printable(visited.error) << "\n";
    err.flush();
}

bool anyFailed(const CycleOutcome& outcome) {
    return std::any_of(outcome.begin(), outcome.end(), [](const BindingOutcome& b) { return !b.ok(); });
}

// The start-up check runs only with a stored token, so an error it left while the device
// reads as unpaired is a failed account check: that is what to report, not a request to
// pair. Without one, the refused start says what to do.
template <class Start>
int refuseUnpaired(DesktopViewModel& model, Start start, const QString& startupError, std::ostream& err) {
    if (!startupError.isEmpty()) return reportFailure(err, startupError);
    (model.*start)();
    return reportFailure(err, model.errorMessage());
}

int runOnce(const Invocation& call, Session& session, std::ostream& out, std::ostream& err) {
    DesktopViewModel& model = session.model();
    // With the device paired, an error left by the start-up check is a failed shares
    // refresh: the cycle still runs, and the failure is reported with it.
    const QString startupError = model.errorMessage();
    if (!model.isPaired()) return refuseUnpaired(model, &DesktopViewModel::syncNow, startupError, err);
    bool noneEnabled = false;
    QObject::connect(&model, &DesktopViewModel::cycleFinished, &model,
                     [&] { noneEnabled = model.status() == zelu::texts::noEnabledFolder; });
    bool finished = false;
    {
        TerminalProgress progress;
        finished = session.runUntil(&DesktopViewModel::cycleFinished, [&] { model.syncNow(); });
    }
    if (!finished) return reportFailure(err, texts::interrupted);
    if (noneEnabled) return reportFailure(err, model.status());  // no cycle ran: nothing to print
    const CycleOutcome& outcome = session.outcomes();
    nlohmann::json document = cycleJson(outcome);
    if (!startupError.isEmpty()) document["sharesError"] = startupError.toStdString();
    out << (call.json ? renderJson(document) : cycleText(outcome)) << std::flush;
    reportFailures(outcome, err);
    if (!startupError.isEmpty()) reportFailure(err, startupError);
    return anyFailed(outcome) || !startupError.isEmpty() ? 1 : 0;
}

// Each cycle's results are printed as they come; the loop ends only on a stop signal.
int runLoop(Session& session, std::ostream& out, std::ostream& err) {
    DesktopViewModel& model = session.model();
    const QString startupError = model.errorMessage();
    if (!model.isPaired()) return refuseUnpaired(model, &DesktopViewModel::startSync, startupError, err);
    if (!startupError.isEmpty()) reportFailure(err, startupError);  // the shares refresh; the loop still runs
    TerminalProgress progress;
    QObject::connect(&model, &DesktopViewModel::cycleFinished, &model, [&] {
        progress.clear();
        out << cycleText(session.outcomes()) << std::flush;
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
    if (!session.settle()) return reportFailure(err, texts::interrupted);
    return call.once ? runOnce(call, session, out, err) : runLoop(session, out, err);
}

}  // namespace zelu::cli
