// DesktopNotifier: hands a notice to the desktop's notification service, which shows it
// in its own way, keeps it in its history and offers its actions. Delivery is
// asynchronous: `onUnanswered` runs when no service took the notice (the caller then
// shows it some other way), `onAction` with the key of the action the user chose
// ("default" for a click on the notice itself).
//
//   notifier.notify({.title = "Saved", .body = "a.txt", .actions = {{"default", "Open"}},
//                    .onAction = [](const QString& key) { open(); },
//                    .onUnanswered = [] { showBalloon(); }});
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QString>

namespace zelu {

struct DesktopNotification {
    QString title;
    QString body;
    std::vector<std::pair<QString, QString>> actions;  // key, label
    bool warning = false;
    std::function<void(const QString& key)> onAction;
    std::function<void()> onUnanswered;
};

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    virtual void notify(DesktopNotification notification) = 0;
};

}  // namespace zelu
