// EngineCache: one SyncEngine per binding id, built on first use and then reused with
// the settings it was built with, until the controller drops it.
//
// Also hands out the per-manifest pass lock: two engines built for the same binding
// (an old one still finishing a cancelled pass after the cache was cleared, and its
// replacement) never run their passes at the same time on one folder and manifest.
//
//   std::shared_ptr<SyncEngine> engine = cache.engine(binding, server, secrets);  // null: cannot build
//   auto lock = cache.passLock(*engine);   // held by the worker around syncOnce()
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QString>

#include "app/SyncFolderConfig.h"
#include "platform/SecretStore.h"
#include "sync/SyncEngine.h"

namespace zelu {

class EngineCache {
public:
    EngineCache();

    // The cached engine, else a new one from the current server and stored token; null
    // when the service client or the engine cannot be built (nothing is cached then).
    std::shared_ptr<SyncEngine> engine(const SyncFolderConfig& binding, const QString& serverURL,
                                       SecretStore& secrets);

    void remove(const std::string& bindingID) { engines_.erase(bindingID); }
    void clear() { engines_.clear(); }
    bool contains(const std::string& bindingID) const { return engines_.count(bindingID) > 0; }
    std::size_t size() const { return engines_.size(); }

    std::shared_ptr<std::mutex> passLock(const SyncEngine& engine);
    // Given to every engine built from now on (and to those cached).
    void setDeletionThreshold(DeletionThreshold threshold);

    // Given to every engine built from now on (SyncEngine::setFullScanInterval).
    void setFullScanInterval(std::chrono::milliseconds interval) { fullScanInterval_ = interval; }
    void setListsUnchanged(bool lists) { listsUnchanged_ = lists; }

private:
    struct PassLocks {
        std::mutex guard;
        std::map<std::string, std::weak_ptr<std::mutex>> byManifest;
    };

    std::map<std::string, std::shared_ptr<SyncEngine>> engines_;
    std::shared_ptr<PassLocks> locks_;
    std::chrono::milliseconds fullScanInterval_{std::chrono::minutes(10)};
    bool listsUnchanged_ = true;
    DeletionThreshold deletionThreshold_;
};

// A share binding without write or manage permission syncs read-only; My Drive never.
bool bindingIsReadOnly(const SyncFolderConfig& binding);

}  // namespace zelu
