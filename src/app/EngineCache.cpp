/*
 * Builds sync engines on demand and keeps them by binding id, while pass locks are kept apart by
 * manifest path. Clearing the engines therefore leaves the locks alone, and an old engine and its
 * replacement on one manifest meet at the same mutex.
 */
#include "app/EngineCache.h"

#include "service/DesktopAPI.h"

namespace zelu {

EngineCache::EngineCache() : locks_(std::make_shared<PassLocks>()) {}

bool bindingIsReadOnly(const SyncFolderConfig& binding) { return binding.shareID.has_value() && !binding.canWrite(); }

std::shared_ptr<SyncEngine> EngineCache::engine(const SyncFolderConfig& binding, const QString& serverURL,
                                                SecretStore& secrets) {
    // A hit refreshes only the ignores and exclusions. A changed server, token or local path takes
    // effect once the entry has been removed and built anew.
    if (auto cached = engines_.find(binding.id); cached != engines_.end()) {
        cached->second->setDefaultIgnores(binding.defaultIgnores);
        cached->second->setExcludedFolders(binding.excludedFolders);
        return cached->second;
    }
    const std::optional<std::string> token = secrets.load();
    try {
        DesktopAPI api(serverURL.toStdString(), token, binding.shareID, binding.remotePath);
        auto engine = std::make_shared<SyncEngine>(std::move(api), std::filesystem::path(binding.localPath),
                                                   bindingIsReadOnly(binding), binding.remoteName);
        engine->setFullScanInterval(fullScanInterval_);
        engine->setListsUnchanged(listsUnchanged_);
        engine->setDefaultIgnores(binding.defaultIgnores);
        engine->setExcludedFolders(binding.excludedFolders);
        engine->setDeletionThreshold(deletionThreshold_);
        engines_[binding.id] = engine;
        return engine;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void EngineCache::setDeletionThreshold(DeletionThreshold threshold) {
    deletionThreshold_ = threshold;
    for (auto& [id, engine] : engines_) engine->setDeletionThreshold(threshold);
}

std::shared_ptr<std::mutex> EngineCache::passLock(const SyncEngine& engine) {
    std::lock_guard guard(locks_->guard);
    // The map holds weak pointers, so a mutex lives only as long as someone holds it; an expired
    // or new slot gets a fresh one. The guard keeps two callers from each creating their own.
    std::weak_ptr<std::mutex>& slot = locks_->byManifest[engine.manifestURL().string()];
    std::shared_ptr<std::mutex> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

}  // namespace zelu
