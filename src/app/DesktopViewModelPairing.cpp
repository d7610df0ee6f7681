// Device pairing and disconnect.
#include "app/AppTexts.h"
#include "app/BackgroundTask.h"
#include "app/DesktopViewModel.h"
#include "app/PairingSession.h"
#include "service/DesktopAPI.h"

namespace zelu {

// Starts a new attempt in place of a running one. The outcome arrives later through the session's
// signals, and pairingFinished is emitted by the handlers, not here.
void DesktopViewModel::beginPairing() {
    saveServer();
    setErrorMessage(QString());
    // The old session must be cancelled before pairingTask_ is overwritten below, after which this
    // member no longer leads to it.
    if (pairingTask_) pairingTask_->cancel();

    PairingSettings pairing{.serverURL = serverURL_,
                            .deviceName = deviceName_,
                            .pollInterval = options_.pairingPollInterval,
                            .maxPolls = options_.maxPairingPolls};
    auto* session = new PairingSession(pairing, &workers_, *platform_.secrets, *platform_.browser, this);
    // All connections are made before start(), so a signal emitted during the start is not lost.
    connect(session, &PairingSession::codeReceived, this, &DesktopViewModel::setPairingCode);
    connect(session, &PairingSession::approvalLinkReceived, this, &DesktopViewModel::setPairingURL);
    connect(session, &PairingSession::approvalPageOpened, this, [this] { setStatus(texts::approvalLinkOpened); });
    connect(session, &PairingSession::approved, this, &DesktopViewModel::onPairingApproved);
    connect(session, &PairingSession::failed, this, &DesktopViewModel::onPairingFailed);
    connect(session, &PairingSession::cancelled, this, &DesktopViewModel::onPairingCancelled);
    pairingTask_ = session;
    session->start();
}

// The code disappears at once, while the status and pairingFinished follow from the session's
// cancelled signal. With no session this only clears the code.
void DesktopViewModel::cancelPairing() {
    if (pairingTask_) pairingTask_->cancel();
    setPairingCode(QString());
}

// The paired flag is set first because startSync() refuses to run without it. Account, shares and
// sync then follow one another through callbacks, so pairingFinished comes only after both
// refreshes.
void DesktopViewModel::onPairingApproved() {
    setIsPaired(true);
    setPairingCode(QString());
    setStatus(texts::pairingSucceeded);
    refreshAccountThen([this] {
        refreshSharesThen([this] {
            // Without this test a first pairing with no folder bound would end in startSync()'s
            // error message.
            if (hasFolder()) startSync();
            emit pairingFinished();
        });
    });
}

void DesktopViewModel::onPairingFailed(const QString& message) {
    setErrorMessage(message);
    setStatus(texts::pairingFailed);
    emit pairingFinished();
}

void DesktopViewModel::onPairingCancelled() {
    setStatus(texts::pairingCancelled);
    emit pairingFinished();
}

void DesktopViewModel::disconnect() {
    stopSync();
    const std::string server = serverURL_.toStdString();
    // The token is read before the task starts because revocation needs it and the completion
    // below removes it. The worker gets copies and touches no member.
    const std::optional<std::string> token = platform_.secrets->load();
    runInBackground(
        this, &workers_, lifetimeToken_,
        [server, token] {
            // Revocation is best effort: the device is forgotten here whatever happens.
            try {
                DesktopAPI api(server, token);
                // The device id is asked of the service first; if either call throws, the
                // completion still forgets the pairing.
                api.revokeDevice(api.me().device_id);
            } catch (const std::exception&) {
            }
        },
        [this](Outcome<Done>) {
            platform_.secrets->remove();
            setIsPaired(false);
            setAccountName(QString());
            setQuotaText(QString());
            setShares({});
            // Cached engines hold clients built with the token just removed, so a later pairing
            // must build new ones. The folder bindings themselves are not touched here.
            engines_.clear();
            setStatus(texts::disconnected);
            emit disconnectFinished();
        });
}

}  // namespace zelu
