// The pass's side of the retry records (RetryState.h): which paths that failed before
// still wait, and what this pass's failures leave for the next passes.
//
// At the start, a path whose record still applies (both sides show what they showed when
// it failed) and whose time has not come is held: the ledger skips it with a line giving
// its last failure and when it will be tried, and no request is made for it. A record
// that no longer applies is dropped, so a path changed on either side is tried at once.
// A path that fails in this pass gets a record with the next, longer delay; a path the
// pass went through without a failure loses its record. A pass that ended early keeps
// the records of the paths it may not have reached, so their counts go on. save() writes
// what changed, however the pass ends.
//
//   PassRetries retries(engine);
//   retries.holdWaiting(views, ledger);
//   ledger.onPathFailure([&](const std::string& key, const std::string& why) { retries.noteFailure(key, why, views); });
//   ...
//   retries.save(/*passWentThrough=*/true);
#pragma once

#include <map>
#include <string>

#include "sync/manifest/RetryState.h"

namespace zelu {

class FirstViews;
class PassLedger;
class SyncEngine;

class PassRetries {
public:
    explicit PassRetries(const SyncEngine& engine);

    void holdWaiting(const FirstViews& views, PassLedger& ledger);
    void noteFailure(const std::string& key, const std::string& detail, const FirstViews& views);
    // A failure to write leaves the records as they were: at worst a path is tried
    // sooner than its delay, which the pass's own outcome does not depend on.
    void save(bool passWentThrough) noexcept;

    // The records as the file held them when the pass began, and those it is to hold
    // after this pass.
    const RetryRecords& stored() const { return stored_; }
    const RetryRecords& left() const { return next_; }
    // Whether every path of `records` still waits at the engine's clock: none is due.
    bool noneDue(const RetryRecords& records) const;
    // For a pass that stands on an earlier one: each path of `records` skipped again
    // with the line holdWaiting() gives it now, spelled as `shown` has it.
    void tellWaiting(const RetryRecords& records, const std::map<std::string, std::string, std::less<>>& shown,
                     PassLedger& ledger) const;

private:
    const SyncEngine& engine_;
    RetryRecords stored_;    // as the file holds them
    RetryRecords applying_;  // those that still apply: both sides show what they showed
    RetryRecords next_;      // what the file is to hold after this pass
};

}  // namespace zelu
