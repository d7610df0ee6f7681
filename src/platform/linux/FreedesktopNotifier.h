// FreedesktopNotifier: desktop notifications through the session bus's notification
// service (org.freedesktop.Notifications, its Notify call and its ActionInvoked and
// NotificationClosed signals). A notice the service does not take within a few seconds,
// or on a bus without such a service, counts as unanswered.
//
//   FreedesktopNotifier notifier;                        // the session bus
//   FreedesktopNotifier onTestBus(QDBusConnection::connectToBus(address, "test"));
#pragma once

#include <map>

#include <QDBusConnection>
#include <QObject>

#include "platform/DesktopNotifier.h"

namespace zelu {

class FreedesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void notify(DesktopNotification notification) override;

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    // Shown notices whose actions may still be chosen, by the service's id.
    std::map<uint, std::function<void(const QString&)>> actions_;
};

}  // namespace zelu
