/*
 * Takes the bindings through their engines one at a time. next() launches a single background pass
 * and returns; the outcome callback emits the matching signal and calls next() again, so index_
 * carries the position from one pass to the next. When the list is used up, the cycle emits
 * finished() and schedules its own deletion.
 */
#include "app/SyncCycle.h"

#include "app/AppTexts.h"
#include "app/BackgroundTask.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

// The summary a pass that left paths out still carries, or null for any other outcome.
const SyncSummary* skippedPathsSummary(const std::exception_ptr& error) {
    // The pointer leads into the exception, so it must not be used after `error` is gone.
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const PathsSkippedError& e) {
        return &e.summary();
    } catch (...) {
        return nullptr;
    }
}

template <class Error>
bool isA(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

SyncCycle::SyncCycle(SyncFolderList bindings, EngineFor engineFor, EngineCache& cache, QThreadPool* pool,
                     std::shared_ptr<CancelToken> token, QObject* parent)
    : QObject(parent),
      bindings_(std::move(bindings)),
      engineFor_(std::move(engineFor)),
      cache_(cache),
      pool_(pool),
      token_(std::move(token)) {}

void SyncCycle::start() {
    if (bindings_.empty()) {
        emit noEnabledBindings();
        emit finished();
        deleteLater();
        return;
    }
    next();
}

void SyncCycle::next() {
    while (index_ < bindings_.size()) {
        // The index moves on before the pass starts, so the callback's next() takes the following
        // binding. The copy is what the callback reports later.
        const SyncFolderConfig binding = bindings_[index_++];
        std::shared_ptr<SyncEngine> engine = engineFor_(binding);
        // Without an engine there is no passStarting(), only the failure, and the loop goes
        // straight on.
        if (!engine) {
            emit passFailed(binding, texts::engineBuildFailed(QString::fromStdString(binding.remoteName)));
            continue;
        }
        const PassHints hints = hints_ ? hints_(binding) : PassHints{};
        emit passStarting(binding);
        runInBackground(
            this, pool_, token_,
            [engine, hints, lock = cache_.passLock(*engine)] {
                std::lock_guard serial(*lock);
                return engine->syncOnce(hints);
            },
            [this, binding](Outcome<SyncSummary> outcome) {
                // The special outcomes are errors too, so they must be tested before the general
                // failure branch.
                if (isA<BindingBusyError>(outcome.error))
                    emit passSkippedBusy(binding, describe(outcome.error));
                else if (isA<BoundFolderChangedError>(outcome.error))
                    emit passNeedsFolderConfirmation(binding, describe(outcome.error));
                else if (const SyncSummary* partial = skippedPathsSummary(outcome.error))
                    emit passSkippedPaths(binding, *partial, describe(outcome.error));
                else if (outcome.error) emit passFailed(binding, describe(outcome.error));
                else emit passSucceeded(binding, *outcome.value);
                next();
            });
        // Leaving here keeps the loop from starting the next binding while this pass still runs.
        return;
    }
    emit finished();
    deleteLater();
}

}  // namespace zelu
