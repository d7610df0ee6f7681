// zelu pair: the device pairing of the main window, with the code and the approval page
// printed instead of shown.
#include <QFileInfo>

#include "app/AppTexts.h"
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Connection.h"
#include "cli/Output.h"
#include "platform/linux/TokenFileSecretStore.h"
#include "service/TokenStore.h"

namespace zelu::cli {

namespace {

std::optional<QString> checkedCAFile(const Invocation& call, std::ostream& err, bool& ok) {
    ok = true;
    if (!call.caFile) return std::nullopt;
    QFileInfo file(QString::fromStdString(*call.caFile));
    if (!file.isFile() || !file.isReadable()) {
        ok = false;
        reportFailure(err, texts::unreadableCAFile(*call.caFile));
        return std::nullopt;
    }
    return file.absoluteFilePath();
}

// Without a token file the token goes to the Secret Service: when none answers, the
// pairing would only fail at its very end, after the user approved it.
bool secretStoreReachable(const Invocation& call, std::ostream& err) {
    if (chosenTokenFile(call)) return true;
    const std::optional<std::string> reason = TokenStore::unavailableReason();
    if (!reason) return true;
    err << texts::noSecretService(printable(*reason)) << std::endl;  // several lines on purpose
    return false;
}

}  // namespace

int runPair(const Invocation& call, std::ostream& out, std::ostream& err) {
    if (!secretStoreReachable(call, err)) return exitStatusOf(Connection::TokenStoreUnreachable);
    bool caFileOK = true;
    SessionOptions options = sessionOptions(call);
    options.caFile = checkedCAFile(call, err, caFileOK);
    if (!caFileOK) return 1;

    Session session(options, out);
    DesktopViewModel& model = session.model();
    if (!session.settle()) return reportFailure(err, texts::interrupted);
    if (call.server) model.setServerURL(QString::fromStdString(*call.server));
    if (call.deviceName) model.setDeviceName(QString::fromStdString(*call.deviceName));

    QObject::connect(&model, &DesktopViewModel::pairingCodeChanged, &model, [&] {
        if (!model.pairingCode().isEmpty()) out << texts::codeLabel << printable(model.pairingCode().toStdString()) << std::endl;
    });
    // Ctrl-C cancels the pairing; the controller then reports the cancellation itself.
    session.runUntil(&DesktopViewModel::pairingFinished, [&] { model.beginPairing(); }, [&] {
        model.cancelPairing();
        return false;
    });
    // Approval starts automatic sync when a folder is bound; this command only pairs.
    if (model.isSyncing()) model.stopSync();

    if (!model.isPaired()) {
        reportFailure(err, model.errorMessage());
        return reportFailure(err, model.status());
    }
    if (auto tokenFile = call.tokenFile) {  // later runs, and ZELU Desktop, keep using it
        session.settings().setValue(tokenFileSettingKey, QString::fromStdString(TokenFileSecretStore(*tokenFile).path()));
        session.settings().sync();
    }
    out << zelu::texts::pairingSucceeded.toStdString() << "\n";
    out << texts::accountLabel << printable(model.accountName().toStdString()) << "\n";
    if (!model.quotaText().isEmpty()) out << texts::quotaLabel << printable(model.quotaText().toStdString()) << "\n";
    out.flush();
    return 0;
}

}  // namespace zelu::cli
