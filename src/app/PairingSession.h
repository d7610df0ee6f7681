// PairingSession: one device pairing, from the pairing request to the stored token.
//
// It asks the service for a pairing, reports the user code, opens the approval page,
// then polls the pairing after each pause until the service hands out a token, which it
// stores in the secret store. The controller turns the signals into its texts.
// A cancelled session stops at its next pause or check; a request in flight is cut off
// and then ends the session as a failure with that request's error.
//
//   auto* session = new PairingSession(settings, pool, secrets, browser, this);
//   connect(session, &PairingSession::approved, this, &Controller::onPaired);
//   session->start();
//   session->cancel();
//
// The session deletes itself after its ending signal (approved, failed or cancelled).
#pragma once

#include <chrono>
#include <memory>

#include <QObject>
#include <QString>

#include "platform/BrowserOpener.h"
#include "platform/ContinuousTimer.h"
#include "platform/SecretStore.h"
#include "service/Cancellation.h"
#include "service/WireRecords.h"

class QThreadPool;

namespace zelu {

struct PairingSettings {
    QString serverURL;
    QString deviceName;
    std::chrono::milliseconds pollInterval{3000};
    int maxPolls = 180;
};

class PairingSession : public QObject {
    Q_OBJECT
public:
    PairingSession(PairingSettings settings, QThreadPool* pool, SecretStore& secrets, BrowserOpener& browser,
                   QObject* parent = nullptr);

    void start();
    void cancel();

signals:
    void codeReceived(const QString& userCode);
    // The approval page's address, once it is known to be one the browser may open.
    void approvalLinkReceived(const QString& link);
    void approvalPageOpened();
    void approved();
    void failed(const QString& message);
    void cancelled();

private:
    void onStarted(const PairStart& reply);
    void nextAttempt();
    void poll();
    void onStatus(const PairStatus& reply);
    void finishFailed(const QString& message);
    void finishCancelled();

    PairingSettings settings_;
    QThreadPool* pool_;
    SecretStore& secrets_;
    BrowserOpener& browser_;
    std::shared_ptr<CancelToken> token_ = std::make_shared<CancelToken>();
    ContinuousTimer pause_;
    std::string pairingID_;
    int attempts_ = 0;
    bool finished_ = false;
};

// Whether a verification link from the service may be shown in the browser: a valid,
// absolute http or https URL (other schemes could start arbitrary local handlers).
bool isOpenableApprovalLink(const QUrl& url);

}  // namespace zelu
