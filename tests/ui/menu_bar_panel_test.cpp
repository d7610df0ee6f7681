// The tray panel and the tray icon as the user sees them: the state line, the summary,
// which commands can be used, and the icon following the controller's symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>

#include "app/AppTexts.h"
#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/MenuBarStatusView.h"
#include "ui/SymbolIcons.h"
#include "ui/TrayItem.h"
#include "ui/UiTexts.h"
#include "ui/ZELUDesktopApp.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

// A copy of the panel's values at one moment. It does not follow the panel, so a test must take a
// new one after it changes something.
struct PanelState {
    QString state;
    bool syncNow;
    QString startStopText;
    bool startStop;
};

PanelState panelState(const MenuBarStatusView& p) {
    auto* startStop = child<QPushButton>(p, "panelStartStop");
    return {textOf(child<QLabel>(p, "panelStateText")), child<QPushButton>(p, "panelSyncNow")->isEnabled(),
            startStop->text(), startStop->isEnabled()};
}

}  // namespace

TEST(MenuBarPanel, UnpairedOffersOnlyWindowAndQuit) {
    // Without the service the harness stores neither a server address nor a token, so the view
    // model starts unpaired and there is no account to wait for.
    UiHarness h({.withService = false});
    MenuBarStatusView p(h.vm());
    const PanelState s = panelState(p);
    EXPECT_EQ(s.state, uitexts::panelNotConnected);
    EXPECT_FALSE(s.syncNow);
    EXPECT_EQ(s.startStopText, uitexts::panelStartSync);
    EXPECT_FALSE(s.startStop);
    EXPECT_TRUE(child(p, "panelOpenMain")->isEnabled());
    EXPECT_TRUE(child(p, "panelQuit")->isEnabled());
    EXPECT_EQ(textOf(child<QLabel>(p, "panelStatus")), texts::connectFirstStatus);
    // No summary yet: no summary line.
    EXPECT_FALSE(shown(child(p, "panelSummary"), p));
}

TEST(MenuBarPanel, StartStopFollowsTheLoopAndReadiness) {
    UiHarness h({.paired = true});
    MenuBarStatusView p(h.vm());
    // The main window shares the view model with the panel, so both stop buttons can be compared
    // in the same state. It stays hidden, because its first appearance could start automatic sync
    // and disturb the steps below.
    ContentView w(h.vm());
    ASSERT_TRUE(h.waitForAccount());
    EXPECT_EQ(panelState(p).state, uitexts::panelPaired);
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");

    // Nothing runs yet, but an enabled binding exists: both a single pass and the loop can be
    // started.
    PanelState s = panelState(p);
    EXPECT_TRUE(s.syncNow);
    EXPECT_EQ(s.startStopText, uitexts::panelStartSync);
    EXPECT_TRUE(s.startStop);

    click(child<QPushButton>(p, "panelStartStop"));
    ASSERT_TRUE(h.vm().isSyncing());
    s = panelState(p);
    EXPECT_EQ(s.state, uitexts::panelSyncing);
    EXPECT_FALSE(s.syncNow);
    EXPECT_EQ(s.startStopText, uitexts::panelStopSync);
    EXPECT_TRUE(s.startStop);

    // The last enabled binding switched off while syncing: the panel's stop is not
    // ready any more, the main window's stop still is.
    h.vm().setFolderEnabled(QString::fromStdString(h.vm().syncFolders().front().id), false);
    ASSERT_TRUE(h.vm().isSyncing());
    s = panelState(p);
    EXPECT_EQ(s.startStopText, uitexts::panelStopSync);
    EXPECT_FALSE(s.startStop);
    EXPECT_TRUE(child(w, "stopButton")->isEnabled());

    // With a binding enabled again the panel's stop is ready, which the next click needs, since a
    // disabled button takes no click.
    h.vm().setFolderEnabled(QString::fromStdString(h.vm().syncFolders().front().id), true);
    click(child<QPushButton>(p, "panelStartStop"));
    EXPECT_FALSE(h.vm().isSyncing());
    EXPECT_EQ(panelState(p).startStopText, uitexts::panelStartSync);
}

TEST(MenuBarPanel, ShowsTheSummaryOfTheLastRun) {
    UiHarness h({.paired = true});
    MenuBarStatusView p(h.vm());
    ASSERT_TRUE(h.waitForAccount());
    // The local file has no remote counterpart, so the pass has something to upload and to sum up.
    h.addBinding(h.makeLocalFolder("Docs", {{"a.txt", "a"}}), "Docs");
    click(child<QPushButton>(p, "panelSyncNow"));
    ASSERT_TRUE(h.vm().isSyncing());
    // The click only starts the pass. Its end has to be awaited, up to 60 seconds, before the
    // summary can be compared.
    ASSERT_TRUE(waitUntil([&] { return !h.vm().isSyncing(); }, 60000));
    ASSERT_FALSE(h.vm().lastSummary().isEmpty());
    EXPECT_TRUE(shown(child(p, "panelSummary"), p));
    EXPECT_EQ(textOf(child<QLabel>(p, "panelSummary")), h.vm().lastSummary());
    EXPECT_EQ(textOf(child<QLabel>(p, "panelStatus")), h.vm().status());
}

TEST(MenuBarPanel, TheStateSaysErrorWhileTheErrorIsTold) {
    UiHarness h({.paired = true});
    MenuBarStatusView p(h.vm());
    ASSERT_TRUE(h.waitForAccount());
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    h.service().injectFault({.method = "GET", .pathRegex = "tree", .count = 0, .status = 503});
    // This holds although the pass fails: runCycle() reports that a cycle ended, not how. The
    // error message is therefore checked on its own.
    ASSERT_TRUE(h.runCycle());
    ASSERT_FALSE(h.vm().errorMessage().isEmpty());
    EXPECT_EQ(panelState(p).state, uitexts::headerError);

    // The next pass that goes through clears the error, and the state with it.
    h.service().clearFaults();
    ASSERT_TRUE(h.runCycle());
    // runCycle() returns on the cycleFinished signal. This wait makes sure that syncing is over
    // too, or the panel could still show the syncing state.
    ASSERT_TRUE(waitUntil([&] { return !h.vm().isSyncing(); }));
    ASSERT_EQ(h.vm().errorMessage(), "");
    EXPECT_EQ(panelState(p).state, uitexts::panelPaired);
}

TEST(MenuBarPanel, QuitAndOpenMainWindow) {
    UiHarness h({.withService = false});
    // h.platform() makes a second set of services over the same FakeSystem and settings file. The
    // app therefore runs beside the harness's own view model, not on it.
    ZELUDesktopApp app(h.platform(), {}, /*withTray=*/false);
    app.start();
    // Hidden first, so that a visible window afterwards proves that the click opened it.
    app.mainWindow().hide();
    ASSERT_FALSE(app.mainWindow().isVisible());
    click(child<QPushButton>(app.panel(), "panelOpenMain"));
    EXPECT_TRUE(app.mainWindow().isVisible());

    QSignalSpy quit(&app.panel(), &MenuBarStatusView::quitRequested);
    click(child<QPushButton>(app.panel(), "panelQuit"));
    EXPECT_EQ(quit.count(), 1);
}

TEST(TrayIcon, FollowsTheMenuBarSymbolAtOnce) {
    UiHarness h({.withService = false});
    MenuBarStatusView p(h.vm());
    TrayItem tray(h.vm(), p);
    EXPECT_EQ(tray.shownSymbol(), texts::symbolIdle);
    // The symbol's name alone does not prove that a picture was made for it, so the icon is
    // checked as well.
    EXPECT_FALSE(tray.icon().icon().isNull());

    h.vm().startSync();  // refused while not paired: an error message
    ASSERT_FALSE(h.vm().errorMessage().isEmpty());
    // The test runs no event loop between the refused start and this check: the icon has to follow
    // within the call itself.
    EXPECT_EQ(tray.shownSymbol(), texts::symbolWarning);
    EXPECT_FALSE(tray.icon().icon().isNull());

    h.vm().setLaunchAtLogin(false);  // succeeds and clears the message
    ASSERT_TRUE(h.vm().errorMessage().isEmpty());
    EXPECT_EQ(tray.shownSymbol(), texts::symbolIdle);
}

// The position is computed from the three rectangles alone, so no harness or widget is needed.
TEST(PanelPlacement, StaysBesideTheIconAndOnTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(300, 280);
    struct Case {
        const char* name;
        QRect icon;
        QPoint expected;
    };
    // The panel's right edge meets the icon's, with a gap of 4 pixels between them. At the top
    // right x is 1880 + 24 - 300 = 1604 and y is 0 + 24 + 4 = 28. At the bottom it opens upwards:
    // 1056 - 280 - 4 = 772. Near the left edge 10 + 24 - 300 = -266 would be off the screen, so x
    // becomes 0.
    const Case cases[] = {
        {"top bar, right", {1880, 0, 24, 24}, {1604, 28}},
        {"bottom bar, right", {1880, 1056, 24, 24}, {1604, 772}},
        {"top bar, near the left edge", {10, 0, 24, 24}, {0, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panelPosition(c.icon, panel, screen), c.expected);
    }
}

TEST(MenuBarPanel, CommandsLineUpAtTheRightLikeTheTexts) {
    UiHarness h({.withService = false});
    MenuBarStatusView p(h.vm());
    p.show();
    // Showing and layout work through events; without these rounds the buttons might be grabbed
    // before they have their final size.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    for (const char* name : {"panelSyncNow", "panelStartStop", "panelOpenMain", "panelQuit"}) {
        SCOPED_TRACE(name);
        auto* button = child<QPushButton>(p, name);
        // On a button as narrow as its text, the alignment could not be told from the pixels.
        ASSERT_GT(button->width(), p.width() / 2);  // the command spans the panel
        const QImage image = button->grab().toImage();
        // The corner pixel stands for the background, which assumes that no text reaches the
        // corner.
        const QColor background = image.pixelColor(0, 0);
        // Start values beyond both ends: the first text pixel replaces both, and right stays -1 if
        // none is found.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int difference = std::max({std::abs(c.red() - background.red()),
                                                 std::abs(c.green() - background.green()),
                                                 std::abs(c.blue() - background.blue())});
                // The largest difference of the three channels decides. A grey of 210 on 240
                // differs by 30 and is skipped, as faint edges and shading are; 190 differs by 50
                // and counts as text.
                if (difference < 40) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        ASSERT_GE(right, 0) << "no text drawn";
        // The text ends at the right edge, inside the padding, with the free room left of it.
        EXPECT_LT(image.width() - 1 - right, 16);
        // With an image 280 wide and its last text pixel at 269, the right gap is 280 - 1 - 269 =
        // 10, so the text must start beyond x = 10. Text that fills the button evenly fails here.
        EXPECT_GT(left, image.width() - 1 - right);
    }
}
