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

// A refused start leaves only `errorMessage` set; the account check may have left one too.
template <class Start>
int refuseUnpaired(DesktopViewModel& model, Start start, std::ostream& err) {
    const QString accountError = model.errorMessage();
    (model.*start)();
    if (!accountError.isEmpty() && accountError != model.errorMessage()) reportFailure(err, accountError);
    return reportFailure(err, model.errorMessage());
}

int runOnce(const Invocation& call, Session& session, std::ostream& out, std::ostream& err) {
    DesktopViewModel& model = session.model();
    if (!model.isPaired()) return refuseUnpaired(model, &DesktopViewModel::syncNow, err);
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
    out << (call.json ? renderJson(cycleJson(outcome)) : cycleText(outcome)) << std::flush;
    reportFailures(outcome, err);
    return anyFailed(outcome) ? 1 : 0;
}

// Each cycle's results are printed as they come; the loop ends only on a stop signal.
int runLoop(Session& session, std::ostream& out, std::ostream& err) {
    DesktopViewModel& model = session.model();
    if (!model.isPaired()) return refuseUnpaired(model, &DesktopViewModel::startSync, err);
    TerminalProgress progress;
    QObject::connect(&model, &DesktopViewModel::cycleFinished, &model, [&] {
        progress.clear();
        out << cycleText(session.outcomes()) << std::flush;
        reportFailures(session.outcomes(), err);
        if (session.outcomes().empty()) err << model.status().toStdString() << std::endl;
        session.clearOutcomes();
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
