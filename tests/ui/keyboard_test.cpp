// The window and the tray panel worked from the keyboard: Tab in the order the controls
// are seen, a visible focus on every control, Return and Enter pressing the focused
// one, Escape closing the panel and the dialogs; and the questions asked before a
// binding is removed or the device disconnected.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/KeyboardUse.h"
#include "ui/MenuBarStatusView.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void showActive(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    settle();
}

// What the test saw of the dialog and did with it.
struct Asked {
    bool shown = false;
    QString text;
    bool defaultIsDestructive = true;
    bool focusOnDestructive = true;
};

// Runs `trigger`, which opens the question modally, and answers it with `answer` once open.
Asked whileAsking(const std::function<void()>& trigger, const std::function<void(QMessageBox&)>& answer) {
    Asked asked;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (++tries > 500) poll.stop();  // five seconds without a dialog: the test fails on shown
            return;
        }
        poll.stop();
        asked.shown = true;
        asked.text = withoutDirectionMarks(box->text() + "\n" + box->informativeText());
        auto* action = box->findChild<QPushButton*>("confirmAction");
        asked.defaultIsDestructive = box->defaultButton() == action;
        asked.focusOnDestructive = box->focusWidget() == action;
        answer(*box);
    });
    poll.start(10);
    trigger();
    poll.stop();
    settle();
    return asked;
}

// Keys go where the dialog has its focus.
void pressKey(QMessageBox& box, Qt::Key key) { QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, key); }

void chooseAction(QMessageBox& box) { click(box.findChild<QPushButton*>("confirmAction")); }

struct PairedWithFolders {
    UiHarness h{{.paired = true}};
    ContentView w{h.vm()};
    PairedWithFolders() {
        w.resize(760, 760);
        EXPECT_TRUE(h.waitForAccount());
        h.addBinding(h.makeLocalFolder("Docs"), "Docs");
        h.addBinding(h.makeLocalFolder("Photos"), "Photos");
        settle();
    }
};

}  // namespace

TEST(Confirmations, RemovingABindingAsksFirstNamingItAndOnlyTheDestructiveButtonRemoves) {
    PairedWithFolders f;
    showActive(f.w);
    const SyncFolderConfig first = f.h.vm().syncFolders().front();
    auto removeFirst = [&] { click(child<QToolButton>(*children(f.w, "bindingRow").front(), "removeFolderButton")); };

    // Escape, and Return or Enter on the dialog as it opens, all leave the binding.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        const Asked asked = whileAsking(removeFirst, [key](QMessageBox& box) { pressKey(box, key); });
        ASSERT_TRUE(asked.shown);
        EXPECT_TRUE(asked.text.contains(QString::fromStdString(first.remoteName))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(QString::fromStdString(first.localPath))) << asked.text.toStdString();
        EXPECT_FALSE(asked.defaultIsDestructive);
        EXPECT_FALSE(asked.focusOnDestructive);
        ASSERT_EQ(f.h.vm().syncFolders().size(), 2u);
        EXPECT_FALSE(QApplication::activeModalWidget());
    }

    // Tab to the destructive button and Return: removed, the other binding stays.
    const Asked asked = whileAsking(removeFirst, [](QMessageBox& box) {
        auto* action = box.findChild<QPushButton*>("confirmAction");
        for (int i = 0; i < 4 && box.focusWidget() != action; ++i) pressKey(box, Qt::Key_Tab);
        ASSERT_EQ(box.focusWidget(), action);
        QTest::keyClick(action, Qt::Key_Return);
    });
    ASSERT_TRUE(asked.shown);
    ASSERT_EQ(f.h.vm().syncFolders().size(), 1u);
    EXPECT_NE(f.h.vm().syncFolders().front().id, first.id);
    EXPECT_EQ(children(f.w, "bindingRow").size(), 1);
}

TEST(Confirmations, DisconnectingAsksFirstNamingTheAccount) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    showActive(w);
    ASSERT_TRUE(h.waitForAccount());
    auto disconnect = [&] { click(child<QPushButton>(w, "disconnectButton")); };

    const Asked kept = whileAsking(disconnect, [](QMessageBox& box) { pressKey(box, Qt::Key_Escape); });
    ASSERT_TRUE(kept.shown);
    EXPECT_TRUE(kept.text.contains(h.vm().accountName())) << kept.text.toStdString();
    EXPECT_FALSE(kept.defaultIsDestructive);
    EXPECT_TRUE(h.vm().isPaired());
    EXPECT_TRUE(h.system().token.has_value());

    const Asked done = whileAsking(disconnect, chooseAction);
    ASSERT_TRUE(done.shown);
    ASSERT_TRUE(waitUntil([&] { return !h.vm().isPaired(); }));
    EXPECT_FALSE(h.system().token.has_value());
}

TEST(Keyboard, TabGoesTopToBottomAndRightToLeftAndShiftTabBack) {
    PairedWithFolders f;
    showActive(f.w);
    // The controls as Tab reaches them, from the first one round to it again.
    std::vector<QWidget*> seen;
    QWidget* start = controlsInSeenOrder(&f.w).front();
    start->setFocus(Qt::TabFocusReason);
    for (QWidget* at = start; seen.size() < 100;) {
        seen.push_back(at);
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        if (at == start) break;
    }
    ASSERT_GT(seen.size(), 10u);
    EXPECT_EQ(seen.front()->objectName(), "serverField");

    // Each next control is on a lower row, or on the same row further left.
    auto place = [&](QWidget* w) { return QRect(w->mapTo(f.w.findChild<QWidget*>("form"), QPoint(0, 0)), w->size()); };
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const QRect a = place(seen[i - 1]), b = place(seen[i]);
        const bool lower = b.top() >= a.top() + a.height() / 2;
        const bool sameRowLeftOf = std::abs(b.center().y() - a.center().y()) < std::min(a.height(), b.height()) &&
                                   b.right() < a.right();
        EXPECT_TRUE(lower || sameRowLeftOf) << seen[i - 1]->objectName().toStdString() << " then "
                                            << seen[i]->objectName().toStdString();
    }
    // Every binding's switch comes before its remove button, and both before the sync buttons.
    auto indexOf = [&](QWidget* w) { return std::find(seen.begin(), seen.end(), w) - seen.begin(); };
    for (QWidget* row : children(f.w, "bindingRow")) {
        EXPECT_LT(indexOf(child(*row, "folderSwitch")), indexOf(child(*row, "removeFolderButton")));
        EXPECT_LT(indexOf(child(*row, "removeFolderButton")), indexOf(child(f.w, "launchAtLoginSwitch")));
    }

    // Shift+Tab walks the same way back.
    for (std::size_t i = seen.size() - 1; i > 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), seen[i]) << i;
        if (QApplication::focusWidget() != seen[i]) break;
    }
}

TEST(Keyboard, EveryControlShowsWhenItHasTheFocus) {
    PairedWithFolders f;
    showActive(f.w);
    f.w.resize(760, 2000);  // every control drawn at once
    settle();
    for (QWidget* control : controlsInSeenOrder(&f.w)) {
        SCOPED_TRACE(control->objectName().toStdString());
        const QRect area = QRect(control->mapTo(&f.w, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
        if (QWidget* focused = f.w.focusWidget()) focused->clearFocus();
        settle();
        const QImage without = f.w.grab(area).toImage();
        control->setFocus(Qt::TabFocusReason);
        f.w.setAttribute(Qt::WA_KeyboardFocusChange);  // as a Tab key press marks it
        settle();
        ASSERT_TRUE(control->hasFocus());
        const QImage with = f.w.grab(area).toImage();
        EXPECT_TRUE(without != with) << "no sign of the focus";
    }
}

TEST(Keyboard, ReturnAndEnterPressTheFocusedButtonOrSwitch) {
    PairedWithFolders f;
    showActive(f.w);
    auto* toggle = child<ToggleSwitch>(*children(f.w, "bindingRow").front(), "folderSwitch");
    const std::string id = f.h.vm().syncFolders().front().id;
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Return);
    settle();
    EXPECT_FALSE(f.h.vm().syncFolders().front().isEnabled);
    toggle = child<ToggleSwitch>(*children(f.w, "bindingRow").front(), "folderSwitch");  // rows are made anew
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_TRUE(f.h.vm().syncFolders().front().isEnabled);

    // The window's first appearance started the loop: Return on stop ends it.
    ASSERT_TRUE(f.h.vm().isSyncing());
    auto* stop = child<QPushButton>(f.w, "stopButton");
    stop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stop, Qt::Key_Return);
    EXPECT_FALSE(f.h.vm().isSyncing());
    auto* syncNow = child<QPushButton>(f.w, "syncNowButton");
    ASSERT_TRUE(waitUntil([&] { return syncNow->isEnabled(); }));
    syncNow->setFocus(Qt::TabFocusReason);
    QSignalSpy cycle(&f.h.vm(), &DesktopViewModel::cycleFinished);
    QTest::keyClick(syncNow, Qt::Key_Return);
    EXPECT_TRUE(cycle.wait(30000));

    // The remove button asks; Escape then cancels.
    auto* remove = child<QToolButton>(*children(f.w, "bindingRow").front(), "removeFolderButton");
    remove->setFocus(Qt::TabFocusReason);
    const Asked asked = whileAsking([&] { QTest::keyClick(remove, Qt::Key_Return); },
                                    [](QMessageBox& box) { pressKey(box, Qt::Key_Escape); });
    EXPECT_TRUE(asked.shown);
    EXPECT_EQ(f.h.vm().syncFolders().size(), 2u);
}

TEST(Keyboard, EscapeClosesThePanelAndTheWindowWhileTheTrayKeepsTheProgram) {
    UiHarness h({.withService = false});
    MenuBarStatusView panel(h.vm());
    int opened = 0;
    h.vm().setMainWindowOpener([&] { ++opened; });
    panel.showBeside(QRect(600, 0, 24, 24));
    settle();
    ASSERT_TRUE(panel.isVisible());
    auto* open = child<QPushButton>(panel, "panelOpenMain");
    open->setFocus(Qt::TabFocusReason);
    QTest::keyClick(open, Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(panel.isVisible());

    panel.showBeside(QRect(600, 0, 24, 24));
    settle();
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());

    ContentView w(h.vm());
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);  // as with a tray
    showActive(w);
    QTest::keyClick(child<QLineEdit>(w, "serverField"), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    // Without a tray, closing the window would end the program: Escape leaves it open.
    QApplication::setQuitOnLastWindowClosed(true);
    showActive(w);
    QTest::keyClick(child<QLineEdit>(w, "serverField"), Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
}
