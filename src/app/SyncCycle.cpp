#include "app/SyncCycle.h"

#include "app/AppTexts.h"
#include "app/BackgroundTask.h"

namespace zelu {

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
        const SyncFolderConfig binding = bindings_[index_++];
        std::shared_ptr<SyncEngine> engine = engineFor_(binding);
        if (!engine) {
            emit passFailed(binding, texts::engineBuildFailed(QString::fromStdString(binding.remoteName)));
            continue;
        }
        runInBackground(
            this, pool_, token_,
            [engine, lock = cache_.passLock(*engine)] {
                std::lock_guard serial(*lock);
                return engine->syncOnce();
            },
            [this, binding](Outcome<SyncSummary> outcome) {
                if (outcome.error) emit passFailed(binding, describe(outcome.error));
                else emit passSucceeded(binding, *outcome.value);
                next();
            });
        return;
    }
    emit finished();
    deleteLater();
}

}  // namespace zelu
