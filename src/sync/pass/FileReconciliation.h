// The file phase: every file path, in ascending key order, meets one row of the file
// table (FileDecisionTable.h), whose steps are carried out here one after the other;
// downloads alone go to the transfers in flight (DownloadQueue.h).
//
// Only entries that are files take part: a path that both sides now hold as folders is
// left to the folder phases even when the baseline remembers a file there, and a
// baseline folder says nothing about a file now found at its path.
#pragma once

#include <optional>
#include <string>

#include "sync/pass/DownloadQueue.h"
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/PassViews.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/PathKeys.h"

namespace zelu {

class FirstViews;
class KnownFiles;
class PassBaseline;
class PassLedger;
class SyncEngine;

class FileReconciliation {
public:
    FileReconciliation(const SyncEngine& engine, const FirstViews& views, PassBaseline& baseline, PassLedger& ledger,
                       KnownFiles& known, SyncSummary& summary);
    void run();

private:
    template <class Visit>
    void forEachFilePath(Visit visit) const;
    void reserveStatusLines();
    void announceTransfers() const;
    void reconcileFile(const std::string& key, const BaselineItem* base, const LocalItem* local,
                       const RemoteItem* remote);
    // False when the step was given up and the path is left to the next pass.
    bool carryOut(FileStep step, const KeyedPath& path, const BaselineItem* base, const LocalItem* local,
                  const RemoteItem* remote);
    bool upload(const LocalEntry& local, const std::optional<std::string>& remoteETag, const std::string& remotePath);

    const SyncEngine& engine_;
    const FirstViews& views_;
    PassBaseline& baseline_;
    PassLedger& ledger_;
    KnownFiles& known_;
    SyncSummary& summary_;
    DownloadQueue downloads_;
    std::optional<std::string> uploadedETag_;  // the completion reply's, for the row carried out last
};

}  // namespace zelu
