/*
 * Turns each pass notice into one desktop notification and carries out the action the user picks
 * on it. A notice comes in through the passNotice signal or a direct call to present, and the two
 * callbacks stored in the notification lead back here: a chosen action to act, an unanswered
 * notification to the fallback.
 */
#include "ui/NoticePresenter.h"

#include <QLocale>

#include "app/DesktopViewModel.h"
#include "platform/DesktopNotifier.h"
#include "ui/UiTexts.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

NoticePresenter::NoticePresenter(DesktopViewModel& vm, DesktopNotifier* notifier, QObject* parent)
    : QObject(parent), vm_(vm), notifier_(notifier) {
    connect(&vm, &DesktopViewModel::passNotice, this, &NoticePresenter::present);
}

void NoticePresenter::present(const PassNotice& notice) {
    if (!notifier_) {
        if (fallback_) fallback_(notice);
        return;
    }
    const bool kept = notice.kind == PassNotice::Kind::KeptInRecovery;
    // The callbacks hold a copy of the notice, because they can run after present has returned and
    // its reference argument is gone.
    DesktopNotification notification{.title = noticeTitle(notice),
                                     .body = noticeBody(notice),
                                     .actions = {{noticeDefaultAction, noticeShowAction}},
                                     .warning = !kept,
                                     .onAction = [this, notice](const QString& key) { act(notice, key); },
                                     .onUnanswered = [this, notice] {
                                         if (fallback_) fallback_(notice);
                                     }};
    if (kept) notification.actions.emplace_back(noticeRecoveryAction, noticeOpenRecoveryAction);
    notification.actions.emplace_back(noticeAttentionAction, noticeShowAction);
    notifier_->notify(std::move(notification));
}

void NoticePresenter::act(const PassNotice& notice, const QString& key) {
    const bool kept = notice.kind == PassNotice::Kind::KeptInRecovery;
    // The default key depends on the kind: on a KeptInRecovery notice it opens the recovery
    // folder, on a Held one it leads to the attention list, as does a key not known here.
    if (key == noticeRecoveryAction || (key == noticeDefaultAction && kept)) {
        vm_.openRecoveryFolder(notice.bindingID);
        return;
    }
    if (attentionOpener_)
        attentionOpener_();
    else
        vm_.openMainWindow();
}

QString noticeTitle(const PassNotice& notice) {
    switch (notice.kind) {
        case PassNotice::Kind::KeptInRecovery:
            return noticeKeptTitle;
        case PassNotice::Kind::Skipped:
            return noticeSkippedTitle.arg(isolatedLeftToRight(notice.scope));
        case PassNotice::Kind::Held:
            return noticeHeldTitle.arg(isolatedLeftToRight(notice.scope));
        case PassNotice::Kind::Failed:
            // Leaves the switch for the shared return below, so a value outside the enum still
            // gets a title.
            break;
    }
    return noticeFailedTitle.arg(isolatedLeftToRight(notice.scope));
}

QString noticeBody(const PassNotice& notice) {
    if (notice.kind == PassNotice::Kind::Failed) return directedText(notice.message);
    QString body = QStringLiteral("«") + isolatedLeftToRight(notice.path) + QStringLiteral("»");
    // Empty for zero, so a single file reads without a count.
    const QString others = notice.otherFiles > 0 ? noticeKeptOthers.arg(QLocale().toString(notice.otherFiles)) : QString();
    if (notice.kind == PassNotice::Kind::KeptInRecovery)
        return body + others + noticeKeptIn.arg(isolatedLeftToRight(notice.scope)) +
               isolatedLeftToRight(notice.recoveryFolder);
    if (notice.path.isEmpty()) return directedText(notice.message);
    // With two other files and the message "locked", this gives the quoted path, the phrase
    // counting 2, then ": locked".
    return body + others + (notice.message.isEmpty() ? QString() : QStringLiteral(": ") + directedText(notice.message));
}

}  // namespace zelu
