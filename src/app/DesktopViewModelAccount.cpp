// Account and shares refresh.
#include <QLocale>

#include "app/AppTexts.h"
#include "app/BackgroundTask.h"
#include "app/DesktopViewModel.h"
#include "app/DisplayTexts.h"
#include "app/FolderRules.h"
#include "service/DesktopAPI.h"

namespace zelu {

void DesktopViewModel::refreshAccount() { refreshAccountThen({}); }

void DesktopViewModel::refreshShares() { refreshSharesThen({}); }

// Server address and token are read here on the main thread and copied into the job, so the worker
// never touches the controller's members. The result comes back as an Outcome whose `error` must
// be checked before `value` is dereferenced. `next` runs after a failed check too, so a
// continuation that needs a paired device has to test isPaired_ itself.
void DesktopViewModel::refreshAccountThen(std::function<void()> next) {
    const std::string server = serverURL_.toStdString();
    const std::optional<std::string> token = platform_.secrets->load();
    runInBackground(this, &workers_, lifetimeToken_, [server, token] { return DesktopAPI(server, token).me(); },
                    [this, next = std::move(next)](Outcome<DesktopMe> outcome) {
                        // Stored before any setter emits, so a slot on isPairedChanged already
                        // sees the matching failure; a check that passes resets it to null.
                        accountCheckFailure_ = outcome.error;
                        if (outcome.error) {
                            // The token stays stored: a later refresh may succeed again.
                            setIsPaired(false);
                            setErrorMessage(describeWithLeadIn(outcome.error));
                            setStatus(texts::tokenInvalid);
                        } else {
                            const DesktopMe& me = *outcome.value;
                            setAccountName(QString::fromStdString(me.user_id));
                            setQuotaText(zelu::quotaText(me.used_space, me.quota, QLocale()));
                            setIsPaired(true);
                        }
                        emit accountRefreshFinished();
                        if (next) next();
                    });
}

// Without pairing no request is made: the list is emptied, and both the signal and `next` run
// before this call returns, so a waiting caller must connect first. After a failed fetch the
// previous shares stay in place.
void DesktopViewModel::refreshSharesThen(std::function<void()> next) {
    if (!isPaired_) {
        setShares({});
        emit sharesRefreshFinished();
        if (next) next();
        return;
    }
    const std::string server = serverURL_.toStdString();
    const std::optional<std::string> token = platform_.secrets->load();
    runInBackground(this, &workers_, lifetimeToken_, [server, token] { return DesktopAPI(server, token).shares(); },
                    [this, next = std::move(next)](Outcome<std::vector<DesktopShare>> outcome) {
                        if (outcome.error) setErrorMessage(texts::sharesFetchFailedPrefix + describe(outcome.error));
                        else applyShares(std::move(*outcome.value));
                        emit sharesRefreshFinished();
                        if (next) next();
                    });
}

void DesktopViewModel::applyShares(std::vector<DesktopShare> shares) {
    // Must come first: the permission check and the target check below both read the new shares_.
    setShares(std::move(shares));
    SyncFolderList folders = syncFolders_;
    if (applySharePermissions(folders, shares_)) {
        // Engines carry the read-only flag they were built with; build them again.
        setSyncFolders(std::move(folders));
        // Cached engines go before the restart, so the restarted loop cannot pick up one with the
        // old flag.
        engines_.clear();
        saveSyncFolders();
        restartIfSyncing();
    }
    setSelectedShareID(validShareTarget(selectedShareID_, shares_));
}

}  // namespace zelu
