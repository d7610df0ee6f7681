// zelu status, zelu shares, zelu folders: the state the main window shows.
#include <QDateTime>
#include <QLocale>

#include "app/AppTexts.h"
#include "app/DisplayTexts.h"
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Output.h"

namespace zelu::cli {

namespace {

StatusView statusView(Session& session) {
    DesktopViewModel& model = session.model();
    StatusView view;
    view.paired = model.isPaired();
    view.server = model.serverURL().toStdString();
    view.account = nonEmpty(model.accountName());
    view.quota = nonEmpty(model.quotaText());
    view.status = model.status().toStdString();
    view.error = nonEmpty(model.errorMessage());
    view.lastSyncLocal = model.lastSync().toStdString();
    if (std::optional<LastRun> last = loadLastRun(session.settings())) {
        const QDateTime at = QDateTime::fromString(last->at, Qt::ISODate);
        view.lastSync = last->at.toStdString();
        if (at.isValid()) view.lastSyncLocal = lastSyncText(at.toLocalTime(), QLocale()).toStdString();
        view.lastSummary = last->summary.toStdString();
    }
    view.bindings = model.syncFolders();
    return view;
}

}  // namespace

int runStatus(const Invocation& call, std::ostream& out, std::ostream& err) {
    Session session(sessionOptions(call), out);
    if (!session.settle()) return reportFailure(err, texts::interrupted);
    const StatusView view = statusView(session);
    out << (call.json ? renderJson(statusJson(view)) : statusText(view)) << std::flush;
    // A stored token the service no longer accepts, or an unreachable service.
    return view.error ? reportFailure(err, *view.error) : 0;
}

int runShares(const Invocation& call, std::ostream& out, std::ostream& err) {
    Session session(sessionOptions(call), out);
    DesktopViewModel& model = session.model();
    if (!model.isPaired()) return reportFailure(err, zelu::texts::connectDeviceFirst);
    if (!session.settle()) return reportFailure(err, texts::interrupted);
    if (!model.errorMessage().isEmpty()) return reportFailure(err, model.errorMessage());
    out << (call.json ? renderJson(sharesJson(model.shares())) : sharesText(model.shares())) << std::flush;
    return 0;
}

int runFoldersList(const Invocation& call, std::ostream& out) {
    Session session(sessionOptions(call), out);
    const SyncFolderList& folders = session.model().syncFolders();
    out << (call.json ? renderJson(bindingsJson(folders)) : bindingsText(folders)) << std::flush;
    return 0;
}

}  // namespace zelu::cli
