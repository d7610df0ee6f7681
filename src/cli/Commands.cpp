// zelu disconnect, and the dispatch of every command.
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"

namespace zelu::cli {

int runDisconnect(const Invocation& call, std::ostream& out, std::ostream& err) {
    Session session(sessionOptions(call), out);
    DesktopViewModel& model = session.model();
    // The start-up account check first, so that its late reply cannot overwrite the texts.
    if (!session.settle()) return reportFailure(err, texts::interrupted);
    // Revocation is best effort and disconnect never fails; a stop signal only cuts the wait.
    QString ending;
    QObject::connect(&model, &DesktopViewModel::disconnectFinished, &model, [&] { ending = model.status(); });
    if (!session.runUntil(&DesktopViewModel::disconnectFinished, [&] { model.disconnect(); }))
        return reportFailure(err, texts::interrupted);
    out << ending.toStdString() << std::endl;
    return 0;
}

int runCommand(const Invocation& call, std::ostream& out, std::ostream& err) {
    switch (call.command) {
        case Command::Pair: return runPair(call, out, err);
        case Command::Status: return runStatus(call, out, err);
        case Command::Shares: return runShares(call, out, err);
        case Command::FoldersList:
        case Command::FoldersAdd:
        case Command::FoldersRemove:
        case Command::FoldersEnable:
        case Command::FoldersDisable: return runFolders(call, out, err);
        case Command::Sync: return runSync(call, out, err);
        case Command::Disconnect: return runDisconnect(call, out, err);
        case Command::Help: out << usageText(); return 0;
    }
    return 2;
}

}  // namespace zelu::cli
