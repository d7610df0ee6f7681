/*
 * Runs one pairing as a chain of callbacks. The start request runs in the background, its reply
 * opens the browser, and then a loop begins: nextAttempt arms the pause, its timeout calls poll,
 * and a status that is not final leads back to nextAttempt. Each ending sets finished_, emits one
 * ending signal and schedules the object's deletion, so a session serves for a single start().
 */
#include "app/PairingSession.h"

#include "app/AppTexts.h"
#include "app/BackgroundTask.h"
#include "service/DesktopAPI.h"

namespace zelu {

PairingSession::PairingSession(PairingSettings settings, QThreadPool* pool, SecretStore& secrets,
                               BrowserOpener& browser, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), pool_(pool), secrets_(secrets), browser_(browser) {
    connect(&pause_, &ContinuousTimer::timeout, this, &PairingSession::poll);
}

void PairingSession::start() {
    const std::string server = settings_.serverURL.toStdString();
    const std::string deviceName = settings_.deviceName.toStdString();
    // The worker gets copies of the strings and so never reads the session's members.
    runInBackground(this, pool_, token_, [server, deviceName] { return DesktopAPI(server).pairStart(deviceName); },
                    [this](Outcome<PairStart> outcome) {
                        if (outcome.error) return finishFailed(describe(outcome.error));
                        onStarted(*outcome.value);
                    });
}

void PairingSession::cancel() {
    token_->cancel();
    // While the pause runs no request is out, so no callback would come to end the session. With a
    // request out, its callback does that.
    if (pause_.isActive()) {  // cancelled while waiting: ends at once
        pause_.stop();
        finishCancelled();
    }
}

void PairingSession::onStarted(const PairStart& reply) {
    emit codeReceived(QString::fromStdString(reply.user_code));
    const QUrl link(QString::fromStdString(reply.verification_url), QUrl::StrictMode);
    if (!isOpenableApprovalLink(link)) return finishFailed(texts::invalidVerificationLink);
    emit approvalLinkReceived(link.toString());
    browser_.open(link);
    emit approvalPageOpened();
    // Must be set before nextAttempt(), since poll() sends this ID.
    pairingID_ = reply.pairing_id;
    nextAttempt();
}

void PairingSession::nextAttempt() {
    // Catches a cancel() that came during a request which still succeeded.
    if (token_->isCancelled()) return finishCancelled();
    // The count rises before each pause, so exactly maxPolls polls can run. With the defaults that
    // is 180 pauses of 3 s, or nine minutes plus the time the requests take.
    if (attempts_ >= settings_.maxPolls) return finishFailed(texts::pairingTimedOut);
    ++attempts_;
    pause_.start(settings_.pollInterval);
}

void PairingSession::poll() {
    if (token_->isCancelled()) return finishCancelled();
    const std::string server = settings_.serverURL.toStdString();
    runInBackground(this, pool_, token_, [server, id = pairingID_] { return DesktopAPI(server).pairStatus(id); },
                    [this](Outcome<PairStatus> outcome) {
                        if (outcome.error) return finishFailed(describe(outcome.error));
                        onStatus(*outcome.value);
                    });
}

void PairingSession::onStatus(const PairStatus& reply) {
    if (reply.status == "completed") return finishFailed(texts::approvalAlreadyUsed);
    // An approval without a token is treated as still pending and polled again.
    if (reply.status != "approved" || !reply.access_token) return nextAttempt();
    // Saving comes before approved(), so listeners can rely on the token being stored; a throwing
    // save ends the session as failed.
    try {
        secrets_.save(*reply.access_token);
    } catch (...) {
        return finishFailed(describe(std::current_exception()));
    }
    finished_ = true;
    emit approved();
    deleteLater();
}

void PairingSession::finishFailed(const QString& message) {
    if (finished_) return;
    finished_ = true;
    emit failed(message);
    deleteLater();
}

void PairingSession::finishCancelled() {
    if (finished_) return;
    finished_ = true;
    emit cancelled();
    deleteLater();
}

bool isOpenableApprovalLink(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") || scheme == QStringLiteral("http");
}

}  // namespace zelu
