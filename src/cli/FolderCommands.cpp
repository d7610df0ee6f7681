// zelu folders add/remove/enable/disable/rebind: the binding operations of the main
// window, with the PATH of the command line in place of the folder chooser.
#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "app/FolderRules.h"
#include "cli/BindingLookup.h"
#include "cli/CliTexts.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Output.h"

namespace zelu::cli {

// Defined in InfoCommands.cpp. The declaration stands outside the unnamed namespace, or the call
// in runFolders() would name a different function that has no definition.
int runFoldersList(const Invocation& call, std::ostream& out);

namespace {

bool hasShare(const DesktopViewModel& model, const std::string& id) {
    const auto& shares = model.shares();
    return std::any_of(shares.begin(), shares.end(), [&id](const DesktopShare& s) { return s.share_id == id; });
}

// The chooser only ever hands over an existing folder; a typed path is checked the same.
int runAdd(const Invocation& call, std::ostream& out, std::ostream& err) {
    const QString path = QString::fromStdString(call.operand);
    if (!QFileInfo(path).isDir()) return reportFailure(err, texts::notAFolder(call.operand));

    SessionOptions options = sessionOptions(call);
    // The path stands in for the chooser's answer and travels in the options, so it has to be set
    // before the Session is built from them.
    options.chosenFolder = path;
    Session session(options, out);
    DesktopViewModel& model = session.model();
    // Only a named share other than myDriveTarget needs the service's list, so without one the
    // command does not wait for the session to settle.
    if (model.isPaired() && call.shareID && *call.shareID != myDriveTarget) {
        // The share list comes from the service; a share the picker could not offer is refused.
        if (!session.settle()) return reportFailure(err, texts::interrupted);
        // Comes before the lookup: after a failed fetch the list may lack the share, and a valid
        // ID would be reported as unknown.
        if (!model.errorMessage().isEmpty()) return reportFailure(err, model.errorMessage());
        if (!hasShare(model, *call.shareID)) return reportFailure(err, texts::unknownShare(*call.shareID));
    }
    // chooseFolder() takes no arguments, so the share and the remote path must be in the model
    // before it is called. Without --share-id style input the target is myDriveTarget, and without
    // a remote path the input is empty.
    model.setSelectedShareID(QString::fromStdString(call.shareID.value_or(myDriveTarget)));
    model.setRemotePathInput(QString::fromStdString(call.remotePath.value_or("")));

    // Success is read from the length of the list: 2 bindings before and 3 after means the folder
    // was added, 2 and still 2 means it was refused and errorMessage() says why. The new binding
    // is then printed as the last one in the list.
    const std::size_t before = model.syncFolders().size();
    model.chooseFolder();
    if (model.syncFolders().size() == before) return reportFailure(err, model.errorMessage());
    out << model.status().toStdString() << "\n" << bindingsText({model.syncFolders().back()}) << std::flush;
    return 0;
}

// Finds the binding the operand names, with the current directory passed along for the lookup, and
// changes nothing when there is no match. The id is copied out first, so match.binding is not
// needed once the list has changed.
int runChange(const Invocation& call, std::ostream& out, std::ostream& err) {
    Session session(sessionOptions(call), out);
    DesktopViewModel& model = session.model();
    const BindingMatch match = findBinding(model.syncFolders(), call.operand, QDir::currentPath().toStdString());
    if (!match.binding) return reportFailure(err, match.problem);
    const QString id = QString::fromStdString(match.binding->id);
    if (call.command == Command::FoldersRebind || call.command == Command::FoldersAllowDeletions) {
        if (call.command == Command::FoldersRebind) model.confirmBindingFolder(id);
        else model.allowHeldDeletions(id);
        // These two operations are judged by the model's error text: an empty one means success,
        // and the status line is printed.
        if (!model.errorMessage().isEmpty()) return reportFailure(err, model.errorMessage());
        out << model.status().toStdString() << "\n" << std::flush;
        return 0;
    }
    if (call.command == Command::FoldersRemove)
        model.removeSyncFolder(id);
    else
        model.setFolderEnabled(id, call.command == Command::FoldersEnable);
    out << bindingsText(model.syncFolders()) << std::flush;
    return 0;
}

// The window's check boxes of remote folders, with a flag in place of its question
// before a local copy moves aside.
int runSelection(const Invocation& call, std::ostream& out, std::ostream& err) {
    Session session(sessionOptions(call), out);
    DesktopViewModel& model = session.model();
    const BindingMatch match = findBinding(model.syncFolders(), call.operand, QDir::currentPath().toStdString());
    if (!match.binding) return reportFailure(err, match.problem);
    const QString id = QString::fromStdString(match.binding->id);
    const QString folder = QString::fromStdString(call.secondOperand);
    const bool changed = call.command == Command::FoldersExclude
                             ? model.excludeRemoteFolder(id, folder, call.moveLocalCopy)
                             : model.includeRemoteFolder(id, folder);
    if (!changed) {
        // The hint about the flag is added only when it could help: an exclude without the flag,
        // for a folder that has a local copy. Other refusals show the model's text alone.
        const bool needsFlag = call.command == Command::FoldersExclude && !call.moveLocalCopy && model.hasLocalCopy(id, folder);
        return reportFailure(err, model.errorMessage().toStdString() + (needsFlag ? texts::addMoveLocalCopy : ""));
    }
    out << model.status().toStdString() << "\n" << bindingsText(model.syncFolders()) << std::flush;
    return 0;
}

}  // namespace

// The default branch takes remove, enable, disable, rebind and allow-deletions. A new folders
// command needs its own case here or in runChange(), where an unknown one would end up disabling
// the binding.
int runFolders(const Invocation& call, std::ostream& out, std::ostream& err) {
    switch (call.command) {
        case Command::FoldersList: return runFoldersList(call, out);
        case Command::FoldersAdd: return runAdd(call, out, err);
        case Command::FoldersExclude:
        case Command::FoldersInclude: return runSelection(call, out, err);
        default: return runChange(call, out, err);
    }
}

}  // namespace zelu::cli
