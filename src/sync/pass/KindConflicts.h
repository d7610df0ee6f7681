// Phase A: a path that is a folder on one side and a file on the other takes the remote
// kind; the local item is kept in the recovery area first. The remote side is never
// changed here.
#pragma once

#include <string>

#include "sync/records/SyncRecords.h"

namespace zelu {

class FirstViews;
class KnownFiles;
class PassBaseline;
class PassGathering;
class PassLedger;
class SyncEngine;

class KindConflicts {
public:
    KindConflicts(const SyncEngine& engine, FirstViews& views, PassBaseline& baseline, PassLedger& ledger,
                  KnownFiles& known, PassGathering& gathering, SyncSummary& summary);
    void resolve();

private:
    bool resolve(const std::string& key);
    void hold(const std::string& key);

    const SyncEngine& engine_;
    FirstViews& views_;
    PassBaseline& baseline_;
    PassLedger& ledger_;
    KnownFiles& known_;
    PassGathering& gathering_;
    SyncSummary& summary_;
};

}  // namespace zelu
