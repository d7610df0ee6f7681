// NoticePresenter: shows the controller's pass notices as desktop notifications with
// their actions: a notice of kept versions opens that binding's recovery folder when
// clicked, every notice can bring the window forward at the attention list. Without a
// notification service (none on the bus, or it did not answer) the fallback shows the
// notice instead, the tray's balloon where there is a tray.
//
//   NoticePresenter notices(vm, &notifier);
//   notices.setAttentionOpener([&window] { window.showAttention(); });
//   notices.setFallback([&tray](const PassNotice& n) { tray.showBalloon(n); });
#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "app/PassNotices.h"

namespace zelu {

class DesktopNotifier;
class DesktopViewModel;

class NoticePresenter : public QObject {
    Q_OBJECT
public:
    // `notifier` may be null: then every notice goes to the fallback.
    NoticePresenter(DesktopViewModel& vm, DesktopNotifier* notifier, QObject* parent = nullptr);

    void setFallback(std::function<void(const PassNotice&)> fallback) { fallback_ = std::move(fallback); }
    void setAttentionOpener(std::function<void()> opener) { attentionOpener_ = std::move(opener); }

    void present(const PassNotice& notice);
    // What the notice's action `key` does.
    void act(const PassNotice& notice, const QString& key);

private:
    DesktopViewModel& vm_;
    DesktopNotifier* notifier_;
    std::function<void(const PassNotice&)> fallback_;
    std::function<void()> attentionOpener_;
};

// The keys of the notices' actions.
inline const QString noticeDefaultAction = QStringLiteral("default");
inline const QString noticeRecoveryAction = QStringLiteral("open-recovery");
inline const QString noticeAttentionAction = QStringLiteral("show-attention");

// The title and the text of a notice's notification, paths and names isolated.
QString noticeTitle(const PassNotice& notice);
QString noticeBody(const PassNotice& notice);

}  // namespace zelu
