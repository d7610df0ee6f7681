// What every pass of an engine stands on before the reconcile pass itself runs: one pass
// of the engine at a time in this program, and one pass of the binding at a time across
// programs (BindingLock.h).
#include "service/LogHook.h"
#include "sync/SyncEngine.h"
#include "sync/manifest/BindingLock.h"
#include "sync/pass/PassLog.h"
#include "sync/pass/ReconcilePass.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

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
    return loggedPass(scopeLabel(), root(), [this, &hints] { return ReconcilePass(*this).run(hints); });
}

}  // namespace zelu
