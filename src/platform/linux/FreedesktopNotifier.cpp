/*
 * Sends notices over D-Bus without blocking and routes the user's choice back to the caller's
 * callback. The service's reply to a notice carries an id, under which the action callback is
 * stored; a later ActionInvoked signal looks it up, and NotificationClosed drops it. An error
 * reply runs the fallback callback instead, and nothing is stored.
 */
#include "platform/linux/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zelu {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// No reply within five seconds counts as an error and leads to onUnanswered.
constexpr int answerTimeoutMs = 5000;
// Urgency hint: 1 normal, 2 critical (which some services keep until clicked).
constexpr uchar normalUrgency = 1;
}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // Any sender: the service answers from its own unique name.
    bus_.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void FreedesktopNotifier::notify(DesktopNotification notification) {
    if (!bus_.isConnected()) {
        // Without a bus the fallback runs at once, before notify() returns.
        if (notification.onUnanswered) notification.onUnanswered();
        return;
    }
    QStringList actions;
    // The service expects a flat list of alternating keys and labels: {"default", "Open"} becomes
    // "default", "Open".
    for (const auto& [key, label] : notification.actions) actions << key << label;
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(normalUrgency)},
                            {QStringLiteral("desktop-entry"), QStringLiteral("zelu-desktop")}};
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Argument order and integer types must match the Notify signature. The 0 replaces no earlier
    // notice; -1 leaves the display time to the service.
    call << QStringLiteral("ZELU Desktop") << uint(0) << QStringLiteral("zelu-desktop") << notification.title
         << notification.body << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onAction = std::move(notification.onAction),
             onUnanswered = std::move(notification.onUnanswered)](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    if (onUnanswered) onUnanswered();
                    return;
                }
                // The id is known only from the reply, so the callback cannot be stored earlier.
                if (onAction) actions_[reply.value()] = onAction;
            });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& key) {
    const auto found = actions_.find(id);
    if (found == actions_.end()) return;  // another program's notice, or one already closed
    // Copied so that the callback survives if its entry is erased while it runs.
    const auto action = found->second;
    action(key);
}

// Erasing an id that was never stored does nothing, so other programs' notices are harmless here.
void FreedesktopNotifier::onClosed(uint id, uint) { actions_.erase(id); }

}  // namespace zelu
