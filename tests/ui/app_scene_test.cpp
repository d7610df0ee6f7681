// The application scene: window-only mode without a tray, and one running copy per user.
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QSignalSpy>
#include <QUuid>

#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/SingleInstance.h"
#include "ui/UiTexts.h"
#include "ui/ZELUDesktopApp.h"

using namespace zelu;
using namespace zelu::uitest;

TEST(AppScene, WithoutATrayTheWindowIsTheProgramAndSaysSo) {
    UiHarness h({.withService = false});
    ZELUDesktopApp app(h.platform(), {}, /*withTray=*/false);
    EXPECT_FALSE(app.hasTray());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    app.start();
    EXPECT_TRUE(app.mainWindow().isVisible());
    auto* notice = child<QLabel>(app.mainWindow(), "windowNotice");
    EXPECT_TRUE(shown(notice, app.mainWindow()));
    EXPECT_EQ(textOf(notice), uitexts::noTrayMessage);
    // The controller's window command brings the window back.
    app.mainWindow().hide();
    app.controller().openMainWindow();
    EXPECT_TRUE(app.mainWindow().isVisible());
}

TEST(SingleInstance, ASecondCopyWakesTheFirst) {
    const QString name = QStringLiteral("zelu-ui-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(name);
    // Nobody listens yet: the caller is the first copy.
    EXPECT_FALSE(SingleInstance(name).notifyRunningInstance());
    ASSERT_TRUE(first.listen());
    QSignalSpy woken(&first, &SingleInstance::activationRequested);

    // The second copy blocks on its socket, so it knocks from another thread while
    // this one answers.
    bool answered = false;
    std::thread second([&] { answered = SingleInstance(name).notifyRunningInstance(); });
    ASSERT_TRUE(woken.wait(10000));
    second.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(woken.count(), 1);
}

TEST(SingleInstance, NameDependsOnTheSettingsFolder) {
    UiHarness one({.withService = false});
    const QString a = singleInstanceName();
    UiHarness two({.withService = false});
    const QString b = singleInstanceName();
    EXPECT_NE(a, b);
}
