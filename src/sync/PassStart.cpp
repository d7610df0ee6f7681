// What every pass of an engine stands on before the reconcile pass itself runs: one pass
// of the engine at a time in this program, one pass of the binding at a time across
// programs (BindingLock.h), the bound folder opened once (openRootFolder) and checked to
// be the binding's (RootCheck.h). Nothing on either side has changed when any of these
// refuses the pass.
#include "service/LogHook.h"
#include "sync/RootCheck.h"
#include "sync/SyncEngine.h"
#include "sync/manifest/BindingLock.h"
#include "sync/manifest/BindingState.h"
#include "sync/pass/PassLog.h"
#include "sync/pass/ReconcilePass.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

// Closes the pass's root when the pass ends, however it ends.
struct PassRootScope {
    FileDescriptor& slot;
    PassRootScope(FileDescriptor& s, FileDescriptor opened) : slot(s) { slot = std::move(opened); }
    ~PassRootScope() { slot = FileDescriptor(); }
};

}  // namespace

SyncSummary SyncEngine::syncOnce(const PassHints& hints) {
    std::lock_guard<std::mutex> serial(passMutex_);
    std::optional<BindingLock> binding;
    try {
        binding.emplace(BindingLock::take(manifestURL_));
    } catch (const BindingBusyError&) {
        logLine(LogLevel::Info, "sync", "pass skipped '" + scopeLabel_ + "' (" + root_.string() +
                                            "): another program is syncing this binding");
        throw;
    }
    return loggedPass(scopeLabel(), root(), [this, &hints] {
        PassRootScope root(passRoot_, openRootFolder(root_));
        const BindingStateFile stateFile(stateFileOf(manifestURL_));
        const BindingSyncState state = stateFile.load();
        const RootCheck check =
            checkRoot(passRoot_.get(), root_, state, [this] { return baselineHoldsFiles(manifestStore_, excludedFolders()); });
        // A folder the binding has not gone through with yet (confirmed a moment ago, or
        // the first) is looked at in full: what a watcher or the last pass saw was of
        // another folder.
        PassHints seen = hints;
        if (state.root != check.identity) seen.localUnchanged = false;
        // The folder a pass went through with is the binding's from now on, even one
        // that left paths out.
        auto recordRoot = [&] {
            stateFile.update([&](BindingSyncState& kept) {
                kept.root = check.identity;
                kept.confirmedRoot.reset();
            });
        };
        try {
            SyncSummary summary = ReconcilePass(*this).run(seen, state.heldDeletions);
            recordRoot();
            return summary;
        } catch (const PathsSkippedError&) {
            recordRoot();
            throw;
        }
    });
}

bool SyncEngine::allowHeldDeletions() const {
    bool held = false;
    BindingStateFile(stateFileOf(manifestURL_)).update([&](BindingSyncState& state) {
        held = !state.heldDeletions.empty();
        if (held) state.heldDeletions.allowed = true;
    });
    if (held) logLine(LogLevel::Info, "sync", "held deletions of '" + scopeLabel_ + "' let through by the user");
    return held;
}

void SyncEngine::confirmRoot() const {
    FileDescriptor root = openRootFolder(root_);
    const FolderIdentity identity = identityOf(root.get(), root_);
    BindingStateFile(stateFileOf(manifestURL_)).update([&](BindingSyncState& state) { state.confirmedRoot = identity; });
    logLine(LogLevel::Info, "sync", "folder of '" + scopeLabel_ + "' (" + root_.string() + ") confirmed by the user");
}

}  // namespace zelu
