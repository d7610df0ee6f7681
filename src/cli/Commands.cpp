// zelu disconnect, and the dispatch of every command.
#include "ZeluVersion.h"
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Connection.h"
#include "cli/Output.h"
#include "cli/StreamTee.h"
#include "platform/linux/TokenFileSecretStore.h"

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

namespace {

// A token file another user could read is refused before any command uses it.
std::optional<std::string> tokenFileRefusal(const Invocation& call) {
    if (call.command == Command::Help || call.command == Command::Version) return std::nullopt;
    const std::optional<std::string> file = chosenTokenFile(call);
    if (!file) return std::nullopt;
    return tokenFileProblem(*file);
}

int dispatch(const Invocation& call, std::ostream& out, std::ostream& err) {
    if (auto refusal = tokenFileRefusal(call)) {
        reportFailure(err, texts::usageError(*refusal));
        return exitStatusOf(Connection::TokenStoreUnreachable);
    }
    switch (call.command) {
        case Command::Pair: return runPair(call, out, err);
        case Command::Status: return runStatus(call, out, err);
        case Command::Shares: return runShares(call, out, err);
        case Command::FoldersList:
        case Command::FoldersAdd:
        case Command::FoldersRemove:
        case Command::FoldersEnable:
        case Command::FoldersDisable:
        case Command::FoldersExclude:
        case Command::FoldersInclude:
        case Command::FoldersRebind:
        case Command::FoldersAllowDeletions: return runFolders(call, out, err);
        case Command::Sync: return runSync(call, out, err);
        case Command::Disconnect: return runDisconnect(call, out, err);
        case Command::Help: out << usageText(call.helpTopic); return 0;
        case Command::Version: out << "zelu " << programVersion << "\n"; return 0;
    }
    return 2;
}

}  // namespace

// A script reading --json output always gets a document: a failure that printed none
// prints one naming the error it reported on `err`.
int runCommand(const Invocation& call, std::ostream& out, std::ostream& err) {
    if (!call.json) return dispatch(call, out, err);
    RecordingStream watchedOut(out, RecordingStream::Keep::Nothing), watchedErr(err);
    const int status = dispatch(call, watchedOut.stream(), watchedErr.stream());
    watchedOut.stream().flush();
    if (status != 0 && !watchedOut.anyWritten()) out << renderJson(failureJson(watchedErr.recorded())) << std::flush;
    return status;
}

}  // namespace zelu::cli
