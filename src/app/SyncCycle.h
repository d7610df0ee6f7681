// SyncCycle: one pass over a fixed list of bindings, one after the other.
//
// Each binding's engine comes from `engineFor` on the main thread; its pass runs on a
// worker under the cycle's cancel token. A failing binding is reported and the cycle
// goes on with the next one. The controller turns the signals into its texts. The
// cycle deletes itself after finished().
//
//   auto* cycle = new SyncCycle(enabledBindings, engineFor, cache, pool, token, this);
//   connect(cycle, &SyncCycle::passSucceeded, ...);
//   cycle->start();
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "app/EngineCache.h"
#include "app/SyncFolderConfig.h"
#include "service/Cancellation.h"
#include "sync/records/SyncRecords.h"

class QThreadPool;

namespace zelu {

class SyncCycle : public QObject {
    Q_OBJECT
public:
    using EngineFor = std::function<std::shared_ptr<SyncEngine>(const SyncFolderConfig&)>;

    SyncCycle(SyncFolderList bindings, EngineFor engineFor, EngineCache& cache, QThreadPool* pool,
              std::shared_ptr<CancelToken> token, QObject* parent = nullptr);

    void start();
    // What is known of each binding's folder before its pass (asked on the main thread,
    // before passStarting()); without it every pass looks at everything.
    void setHints(std::function<PassHints(const SyncFolderConfig&)> hints) { hints_ = std::move(hints); }

signals:
    void noEnabledBindings();
    // A binding's pass is about to begin (its engine was built).
    void passStarting(const zelu::SyncFolderConfig& binding);
    void passSucceeded(const zelu::SyncFolderConfig& binding, const zelu::SyncSummary& summary);
    void passFailed(const zelu::SyncFolderConfig& binding, const QString& message);
    // The pass went through but left some paths out: its lines name them, and the
    // binding counts as failed with `message`.
    void passSkippedPaths(const zelu::SyncFolderConfig& binding, const zelu::SyncSummary& summary,
                          const QString& message);
    // The folder at the bound path is not the binding's: the pass changed nothing and
    // waits for the user to confirm the folder.
    void passNeedsFolderConfirmation(const zelu::SyncFolderConfig& binding, const QString& message);
    // Another program is syncing the binding: it is left out of this cycle, not failed.
    void passSkippedBusy(const zelu::SyncFolderConfig& binding, const QString& message);
    void finished();

private:
    void next();

    SyncFolderList bindings_;
    std::size_t index_ = 0;
    EngineFor engineFor_;
    EngineCache& cache_;
    QThreadPool* pool_;
    std::shared_ptr<CancelToken> token_;
    std::function<PassHints(const SyncFolderConfig&)> hints_;
};

}  // namespace zelu
