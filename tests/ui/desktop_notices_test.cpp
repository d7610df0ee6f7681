// Notices on their way to the desktop: through a notification service on a D-Bus of the
// test's own (a dbus-daemon started for it, a service answering Notify on it), with the
// actions the user can choose there, and to the fallback when no service answers.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>

#include "platform/linux/FreedesktopNotifier.h"
#include "support/UiHarness.h"
#include "ui/NoticePresenter.h"
#include "ui/UiTexts.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsName = QStringLiteral("org.freedesktop.Notifications");

// A bus daemon of the test's own, gone with the object.
class PrivateBus {
public:
    // With --nofork the daemon stays this object's child process, so killing it ends the bus, and
    // --print-address=1 writes the address to the standard output read below. If the daemon
    // doesn't start in time the address stays empty, which both tests assert on before they
    // connect anything.
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(10000)) return;
        // Ends at the first line that isn't blank, or after ten seconds without output. The
        // trimming drops the line's newline, which would otherwise become part of the address
        // given to connectToBus.
        while (address_.isEmpty() && daemon_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // QtDBus keeps connections by name for the whole process, so they have to be closed by name
    // here, and before the daemon dies under them. Both tests declare the bus first, so that it is
    // destroyed last, after the service and notifiers that use its connections.
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString& address() const { return address_; }
    // Each name must be new: connectToBus gives back the existing connection when the name is
    // already in use. The service and the client take different names, so that their messages
    // really cross the bus.
    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// What a desktop's notification daemon does for this program: takes Notify calls, gives
// each notice an id, and can tell that the user chose one of a notice's actions.
class NotificationService : public QDBusVirtualObject {
public:
    // The object is registered before the name is claimed, so whoever finds the name on the bus
    // also finds an object to answer at the path.
    explicit NotificationService(QDBusConnection bus) : bus_(std::move(bus)) {
        bus_.registerVirtualObject(notificationsPath, this);
        registered = bus_.registerService(notificationsName);
    }
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells QtDBus that the message was answered here; false leaves it to QtDBus to
    // refuse the call.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("Notify")) {
            calls.push_back(message.arguments());
            // The call is stored first, so the id is its position counted from one: the first
            // Notify gets 1, the second 2. The tests pass these ids to choose() and close().
            connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
            return true;
        }
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QStringList{"actions", "body"}));
            return true;
        }
        return false;
    }
    // The id isn't checked against those handed out, so a test can also send a choice for a notice
    // that this service never gave.
    void choose(uint id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(notificationsPath, notificationsName, "ActionInvoked");
        signal << id << key;
        bus_.send(signal);
    }
    void close(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(notificationsPath, notificationsName, "NotificationClosed");
        signal << id << uint(2);
        bus_.send(signal);
    }

    bool registered = false;
    // The arguments of the Notify calls in order of arrival. The size also yields the next id, so
    // emptying this list between calls would give an id out twice.
    std::vector<QList<QVariant>> calls;

private:
    QDBusConnection bus_;
};

// Gives an unwanted reaction the chance to show before a test checks that nothing changed. For
// reactions that must come, the tests use waitUntil with a condition instead.
void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(DesktopNotices, AKeptVersionIsToldOnceByTheServiceAndItsActionsLeadToItsPlaces) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    NotificationService service(bus.connect("notices-service"));
    ASSERT_TRUE(service.registered);

    UiHarness h({.paired = true});
    ASSERT_TRUE(h.waitForAccount());
    FreedesktopNotifier notifier(bus.connect("notices-client"));
    NoticePresenter presenter(h.vm(), &notifier);
    int fallbacks = 0, attentionShown = 0;
    presenter.setFallback([&fallbacks](const PassNotice&) { ++fallbacks; });
    presenter.setAttentionOpener([&attentionShown] { ++attentionShown; });

    h.service().putFile(h.userID(), "Docs/report.txt", "remote version", 1'700'000'000'000'000'000);
    const QString docs = h.makeLocalFolder("Docs", {{"report.txt", "local version"}});
    h.addBinding(docs, "Docs");
    ASSERT_TRUE(h.runCycle());
    // The service lives in the test's own process, so the Notify call is answered only while
    // events are processed, which waiting does.
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 1; }));
    ASSERT_TRUE(h.runCycle());  // nothing new kept: nothing new told
    settle();
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(fallbacks, 0);

    const QList<QVariant>& call = service.calls.front();
    // The eight arguments of Notify. Checked below are 0, the program's name, 3, the title, 4, the
    // body, and 5, the actions.
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call[0].toString(), "ZELU Desktop");
    EXPECT_EQ(call[3].toString(), uitexts::noticeKeptTitle);
    EXPECT_TRUE(call[4].toString().contains("report.txt"));
    const QStringList actions = call[5].toStringList();
    EXPECT_TRUE(actions.contains(noticeRecoveryAction)) << actions.join(',').toStdString();
    EXPECT_TRUE(actions.contains(noticeAttentionAction));
    EXPECT_EQ(actions.size() % 2, 0);  // key, label pairs

    service.choose(1, noticeRecoveryAction);
    ASSERT_TRUE(waitUntil([&] { return !h.system().openedFiles.empty(); }));
    EXPECT_EQ(h.system().openedFiles.back(), docs + "/.zelu-conflicts");
    service.choose(1, noticeAttentionAction);
    ASSERT_TRUE(waitUntil([&] { return attentionShown == 1; }));

    // Another program's notice, and one the service closed, lead nowhere.
    service.choose(7, noticeAttentionAction);
    // The same id and key opened the attention view a moment ago; once the close has been handled,
    // they must no longer do so. Both counts at the end are therefore still those from before the
    // choice for notice 7.
    service.close(1);
    settle();
    service.choose(1, noticeAttentionAction);
    settle();
    EXPECT_EQ(attentionShown, 1);
    EXPECT_EQ(h.system().openedFiles.size(), 1u);
}

// Two ways of having no service: first a working bus on which nobody owns the notifications name,
// then a connection that could not be made at all. In both the notice must reach the presenter's
// fallback.
TEST(DesktopNotices, WithoutANotificationServiceTheFallbackShowsTheNotice) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    UiHarness h({.withService = false});
    FreedesktopNotifier notifier(bus.connect("notices-lonely"));
    NoticePresenter presenter(h.vm(), &notifier);
    // Whole notices are kept, not just a count, to show that the fallback receives the notice that
    // was presented.
    std::vector<PassNotice> fallen;
    presenter.setFallback([&fallen](const PassNotice& notice) { fallen.push_back(notice); });

    const PassNotice failed{.kind = PassNotice::Kind::Failed, .bindingID = "b1", .scope = "Docs", .path = {},
                            .otherFiles = 0, .recoveryFolder = {}, .message = "down"};
    presenter.present(failed);
    ASSERT_TRUE(waitUntil([&] { return fallen.size() == 1; }));
    EXPECT_EQ(fallen.front().message, "down");

    // No bus at all is no service either.
    FreedesktopNotifier cutOff(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none"));
    // A second presenter with a fallback of its own, so the count below can't be raised by the
    // first half of the test.
    NoticePresenter alone(h.vm(), &cutOff);
    int shown = 0;
    alone.setFallback([&shown](const PassNotice&) { ++shown; });
    alone.present(failed);
    EXPECT_TRUE(waitUntil([&] { return shown == 1; }));
}
