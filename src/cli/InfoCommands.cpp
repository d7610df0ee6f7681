// zelu status, zelu shares, zelu folders: the state the main window shows.
#include <QDateTime>
#include <QLocale>

#include "app/AppSettings.h"
#include "app/AppTexts.h"
#include "app/DisplayTexts.h"
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Connection.h"
#include "cli/Output.h"
#include "platform/linux/IniSettingsStore.h"

namespace zelu::cli {

namespace {

// Collects one view for both the JSON and the text form, so the two report the same facts. The
// session must have settled, since the account, quota and error are read from the model as they
// stand.
StatusView statusView(Session& session, const ConnectionReport& connection) {
    DesktopViewModel& model = session.model();
    StatusView view;
    view.paired = pairedIn(connection.state);
    view.connection = codeOf(connection.state);
    view.connectionText = connectionText(connection);
    view.server = model.serverURL().toStdString();
    view.account = nonEmpty(model.accountName());
    view.quota = nonEmpty(model.quotaText());
    view.status = model.status().toStdString();
    view.error = nonEmpty(model.errorMessage());
    view.lastSyncLocal = model.lastSync().toStdString();
    // A stored last run takes precedence over the model's text. Its time stamp is passed on
    // unchanged for scripts, while the local form is replaced only if the stamp parses: 10:00 UTC
    // reads as 12:00 on a computer two hours ahead.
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
    const ConnectionReport connection = connectionOf(session.model(), chosenTokenFile(call));
    const StatusView view = statusView(session, connection);
    // The view is printed before the state is judged, so an unpaired computer still gets its full
    // status on `out`, then the line on `err` and exit status 3.
    out << (call.json ? renderJson(statusJson(view)) : statusText(view)) << std::flush;
    if (connection.state != Connection::Ready) return reportConnection(err, connection);
    return view.error ? reportFailure(err, *view.error) : 0;  // the shares could not be fetched
}

// Unlike runStatus(), nothing goes to `out` until every check has passed. The connection is
// checked before the model's error text because it has its own exit statuses, 3 to 6, where a
// plain failure returns 1.
int runShares(const Invocation& call, std::ostream& out, std::ostream& err) {
    Session session(sessionOptions(call), out);
    DesktopViewModel& model = session.model();
    if (!session.settle()) return reportFailure(err, texts::interrupted);
    const ConnectionReport connection = connectionOf(model, chosenTokenFile(call));
    if (connection.state != Connection::Ready) return reportConnection(err, connection);
    if (!model.errorMessage().isEmpty()) return reportFailure(err, model.errorMessage());
    out << (call.json ? renderJson(sharesJson(model.shares())) : sharesText(model.shares())) << std::flush;
    return 0;
}

// From the settings alone: no controller, so no account check and no request.
int runFoldersList(const Invocation& call, std::ostream& out) {
    // The store is kept in a local variable because AppSettings is given a reference to the object
    // it owns.
    const std::unique_ptr<SettingsStore> settings = openUserSettings();
    const SyncFolderList folders = AppSettings(*settings).loadSyncFolders();
    out << (call.json ? renderJson(bindingsJson(folders)) : bindingsText(folders)) << std::flush;
    return 0;
}

}  // namespace zelu::cli
