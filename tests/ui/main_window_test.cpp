// The main window as the user sees it in each state of a real controller: which rows
// and buttons exist and which of them can be used.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/AppTexts.h"
#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/FoldersSection.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/Widgets.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

// A snapshot of which buttons can be used, not a live view: after each step that may change them,
// syncButtons has to be called again.
struct ButtonStates {
    bool start, syncNow, stop;
};

// The values fill the struct by position, and as all three are bool, a changed order of fields
// would swap them without a compile error.
ButtonStates syncButtons(const ContentView& w) {
    return {child<QPushButton>(w, "startSyncButton")->isEnabled(), child<QPushButton>(w, "syncNowButton")->isEnabled(),
            child<QPushButton>(w, "stopButton")->isEnabled()};
}

// A fixed modification time in nanoseconds, 1'700'000'000 seconds after the epoch, so the remote
// file is the same in every run.
std::int64_t timeNs() { return 1'700'000'000'000'000'000; }

}  // namespace

TEST(MainWindow, UnpairedOffersPairingAndLocksTheFolderInputs) {
    UiHarness h({.withService = false});
    ContentView w(h.vm());
    w.show();

    EXPECT_TRUE(shown(child(w, "pairButton"), w));
    EXPECT_EQ(child<QPushButton>(w, "pairButton")->text(), uitexts::pairDevice);
    EXPECT_FALSE(shown(child(w, "accountRows"), w));
    EXPECT_FALSE(shown(child(w, "pairingCodeRow"), w));
    // The folder inputs are checked for being disabled, not for being hidden as the account rows
    // are above.
    EXPECT_FALSE(child(w, "targetPicker")->isEnabled());
    EXPECT_FALSE(child(w, "remotePathField")->isEnabled());
    EXPECT_FALSE(child(w, "addFolderButton")->isEnabled());
    const ButtonStates b = syncButtons(w);
    EXPECT_FALSE(b.start);
    EXPECT_FALSE(b.syncNow);
    EXPECT_FALSE(b.stop);

    EXPECT_EQ(textOf(child<QLabel>(w, "headerState")), uitexts::headerStopped);
    EXPECT_EQ(child<StatusDot>(w, "headerDot")->color(), uicolors::inactive());
    EXPECT_TRUE(shown(child(w, "noFoldersCaption"), w));
    EXPECT_TRUE(shown(child(w, "noFileStatusCaption"), w));
    EXPECT_FALSE(shown(child(w, "messageSection"), w));
    EXPECT_FALSE(shown(child(w, "lastSummaryRow"), w));
    EXPECT_EQ(textOf(child<QLabel>(w, "statusValue")), texts::connectFirstStatus);
    EXPECT_EQ(textOf(child<QLabel>(w, "lastSyncValue")), texts::noSyncYet);
}

TEST(MainWindow, PairedShowsTheAccountAndItsCommands) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    // No wait comes between showing the window and the two checks that follow, because waiting
    // would let the account's answer in and replace the fallback word with the user's id.
    w.show();
    // Until the account check answers, the account is shown by the word for connected.
    EXPECT_EQ(textOf(child<QLabel>(w, "accountValue")), uitexts::accountFallback);
    EXPECT_FALSE(shown(child(w, "quotaRow"), w));

    ASSERT_TRUE(h.waitForAccount());
    EXPECT_EQ(textOf(child<QLabel>(w, "accountValue")), QString::fromStdString(h.userID()));
    EXPECT_TRUE(shown(child(w, "quotaRow"), w));
    EXPECT_EQ(textOf(child<QLabel>(w, "quotaValue")), h.vm().quotaText());
    EXPECT_TRUE(shown(child(w, "refreshSharesButton"), w));
    EXPECT_TRUE(shown(child(w, "disconnectButton"), w));
    // The mark is a dynamic property of the button, so it is read by its name rather than through
    // a method.
    EXPECT_TRUE(child(w, "disconnectButton")->property(uistyle::destructive).toBool());
    EXPECT_FALSE(shown(child(w, "pairButton"), w));
    EXPECT_TRUE(child(w, "targetPicker")->isEnabled());
    EXPECT_TRUE(child(w, "remotePathField")->isEnabled());
    EXPECT_TRUE(child(w, "addFolderButton")->isEnabled());
    EXPECT_EQ(textOf(child<QLabel>(w, "headerState")), uitexts::headerPaired);
    EXPECT_EQ(child<StatusDot>(w, "headerDot")->color(), uicolors::accent());
    // Paired but no folder: not ready.
    const ButtonStates b = syncButtons(w);
    EXPECT_FALSE(b.start);
    EXPECT_FALSE(b.syncNow);
}

// Follows a pairing from the click to the approval: the code appears in the controller, the window
// shows it with the page's address, the test service approves that same code, and the rows for the
// code and the address give way to the account.
TEST(MainWindow, PairingThroughTheWindowShowsTheCodeUntilApproval) {
    UiHarness h;
    ContentView w(h.vm());
    w.show();
    click(child<QPushButton>(w, "pairButton"));
    ASSERT_TRUE(waitUntil([&] { return !h.vm().pairingCode().isEmpty(); }));
    EXPECT_TRUE(shown(child(w, "pairingCodeRow"), w));
    EXPECT_EQ(textOf(child<QLabel>(w, "pairingCodeValue")), h.vm().pairingCode());
    EXPECT_TRUE(child<QLabel>(w, "pairingCodeValue")->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Asserted, not just expected, because the address is compared with front() of this list
    // below, which must not be called on an empty one.
    ASSERT_EQ(h.system().openedPages.size(), 1u);
    // Beside the code, the page the browser was sent to, to copy by hand.
    EXPECT_TRUE(shown(child(w, "pairingURLRow"), w));
    EXPECT_TRUE(shown(child(w, "pairingURLHint"), w));
    auto* address = child<QLabel>(w, "pairingURLValue");
    EXPECT_EQ(textOf(address), h.system().openedPages.front().toString());
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Connected before the approval is given, so that no finish can go by unobserved. The wait
    // then processes events for up to thirty seconds.
    QSignalSpy finished(&h.vm(), &DesktopViewModel::pairingFinished);
    h.service().approvePairing(h.vm().pairingCode().toStdString(), h.userID());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(shown(child(w, "pairingCodeRow"), w));
    EXPECT_FALSE(shown(child(w, "pairingURLRow"), w));
    EXPECT_FALSE(shown(child(w, "pairingURLHint"), w));
    EXPECT_TRUE(shown(child(w, "accountRows"), w));
    EXPECT_FALSE(shown(child(w, "pairButton"), w));
}

// Checks both directions: typing in the server field changes the controller, and values the
// controller sets appear in the fields.
TEST(MainWindow, FieldsWriteTheControllerAndShowItsValue) {
    UiHarness h({.withService = false});
    ContentView w(h.vm());
    w.show();
    auto* server = child<QLineEdit>(w, "serverField");
    // keyClicks adds to what is in the field, so any address already there has to go first.
    server->clear();
    QTest::keyClicks(server, QStringLiteral("  https://drive.example.org/ "));
    // Typing passes the text on as it stands, with two spaces before and one after. Only saving
    // trims it, and the trimmed address then shows in the field.
    EXPECT_EQ(h.vm().serverURL(), QStringLiteral("  https://drive.example.org/ "));
    click(child<QPushButton>(w, "saveServerButton"));
    EXPECT_EQ(server->text(), QStringLiteral("https://drive.example.org/"));

    auto* remote = child<QLineEdit>(w, "remotePathField");
    h.vm().setRemotePathInput(QStringLiteral("MacBook/Documents"));
    EXPECT_EQ(remote->text(), QStringLiteral("MacBook/Documents"));
}

// Builds one binding to My Drive and one to each of two shares, checks the picker and the rows
// against the controller's lists, then removes the middle binding through its confirmation.
TEST(MainWindow, BindingRowsShowTheTargetKindAndRemoveWhenConfirmed) {
    UiHarness h({.paired = true});
    const std::string owner = h.service().createUser("reza", 1'000'000);
    h.service().makeFolder(owner, "Team");
    h.service().makeFolder(owner, "Drafts");
    h.service().createShare(owner, "Team", h.userID(), "comment");
    h.service().createShare(owner, "Drafts", h.userID(), "write");
    ContentView w(h.vm());
    ASSERT_TRUE(h.waitForAccount());

    // The picker: My Drive first, then one option per share in the service's order.
    auto* picker = child<QComboBox>(w, "targetPicker");
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), uitexts::myDriveOption);
    for (int i = 1; i < 3; ++i) {
        // Option 0 is My Drive, so option i stands for share i - 1: option 1 is shares()[0] and
        // option 2 is shares()[1].
        const DesktopShare& share = h.vm().shares()[i - 1];
        EXPECT_EQ(picker->itemText(i), QString::fromStdString(share.name) + " — " +
                                           QString::fromStdString(share.owner_id) + " · " +
                                           QString::fromStdString(share.permissionLabel()));
    }

    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    for (int i = 1; i < 3; ++i) {
        picker->setCurrentIndex(i);
        // Setting the index from code doesn't emit activated, which Qt keeps for a choice made by
        // the user, so the test emits it to stand for that choice.
        emit picker->activated(i);
        EXPECT_EQ(h.vm().selectedShareID(), QString::fromStdString(h.vm().shares()[i - 1].share_id));
        h.addBinding(h.makeLocalFolder(QStringLiteral("Share%1").arg(i)));
    }
    ASSERT_EQ(h.vm().syncFolders().size(), 3u);
    // Lets the window bring its rows up to date with the three bindings before they are looked up.
    QCoreApplication::processEvents();

    const auto rows = children(w, "bindingRow");
    ASSERT_EQ(rows.size(), 3);
    // With bindings present the caption must be gone from the widget tree, not merely hidden,
    // hence the search for the object itself.
    EXPECT_EQ(w.findChild<QWidget*>("noFoldersCaption"), nullptr);
    EXPECT_EQ(textOf(child<QLabel>(w, "bindingCount")), QLocale().toString(3) + uitexts::bindingCountSuffix);
    // Keyed by name, so that the check of the kinds doesn't rest on the order of the rows. The
    // names must differ, or a later row would overwrite an earlier one.
    std::map<QString, QString> kindByName;
    for (QWidget* row : rows)
        kindByName[textOf(child<QLabel>(*row, "bindingName"))] = textOf(child<QLabel>(*row, "bindingKind"));
    for (const SyncFolderConfig& b : h.vm().syncFolders()) {
        // The missing share id is tested first: a binding without one is My Drive whatever
        // canWrite() says, and only shares are divided into writable and read-only.
        const QString expected = !b.shareID     ? uitexts::bindingMyDrive
                                 : b.canWrite() ? uitexts::bindingWritableShare
                                                : uitexts::bindingReadOnlyShare;
        EXPECT_EQ(kindByName[QString::fromStdString(b.remoteName)], expected) << b.remoteName;
    }
    EXPECT_EQ(textOf(child<QLabel>(*rows[0], "bindingPath")), QString::fromStdString(h.vm().syncFolders()[0].localPath));

    // Removing, once confirmed: the binding and its row go.
    const std::string removed = h.vm().syncFolders()[1].id;
    // The question opens modally, so the click on the remove button returns only after it is
    // answered. The timer must therefore already be running; it fires inside the dialog's event
    // loop and looks every ten milliseconds for the visible dialog.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        if (auto* box = QApplication::activeModalWidget(); box && box->isVisible()) {
            // Stopped before the click, so that no later tick can press a button again.
            answer.stop();
            click(child<QPushButton>(*box, "confirmAction"));
        }
    });
    answer.start(10);
    // Row 1 belongs to syncFolders()[1], whose id was copied above, since the entry itself is gone
    // after the removal.
    click(child<QToolButton>(*rows[1], "removeFolderButton"));
    QCoreApplication::processEvents();
    ASSERT_EQ(h.vm().syncFolders().size(), 2u);
    for (const SyncFolderConfig& b : h.vm().syncFolders()) EXPECT_NE(b.id, removed);
    // Looked up again, because the row pointers collected earlier may not outlive the removal.
    EXPECT_EQ(children(w, "bindingRow").size(), 2);
}

TEST(MainWindow, SyncButtonsFollowReadinessAndTheLoop) {
    UiHarness h({.paired = true});
    // The window is not shown in this test, so no first appearance can start the loop before the
    // start button is clicked.
    ContentView w(h.vm());
    ASSERT_TRUE(h.waitForAccount());
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    QCoreApplication::processEvents();
    ButtonStates b = syncButtons(w);
    EXPECT_TRUE(b.start);
    EXPECT_TRUE(b.syncNow);
    EXPECT_FALSE(b.stop);

    click(child<QPushButton>(w, "startSyncButton"));
    ASSERT_TRUE(h.vm().isSyncing());
    b = syncButtons(w);
    EXPECT_FALSE(b.start);
    EXPECT_FALSE(b.syncNow);
    EXPECT_TRUE(b.stop);
    EXPECT_EQ(textOf(child<QLabel>(w, "headerState")), uitexts::headerSyncing);
    EXPECT_EQ(child<StatusDot>(w, "headerDot")->color(), uicolors::positive());

    // The last enabled binding switched off while the loop runs: start stays off, stop
    // still works.
    click(child<ToggleSwitch>(*children(w, "bindingRow").front(), "folderSwitch"));
    QCoreApplication::processEvents();
    // These two assertions set up the case at hand: no enabled binding is left, yet the loop goes
    // on. Without them the button checks could pass in some other state.
    ASSERT_FALSE(h.vm().hasFolder());
    ASSERT_TRUE(h.vm().isSyncing());
    b = syncButtons(w);
    EXPECT_FALSE(b.start);
    EXPECT_FALSE(b.syncNow);
    EXPECT_TRUE(b.stop);
    // The switch is found anew through its row, as rows are made again when bindings change.
    EXPECT_FALSE(child<ToggleSwitch>(*children(w, "bindingRow").front(), "folderSwitch")->isChecked());

    click(child<QPushButton>(w, "stopButton"));
    EXPECT_FALSE(h.vm().isSyncing());
    b = syncButtons(w);
    // Unlike at the start of the test, stopping doesn't bring start and sync now back, because the
    // only binding is still switched off.
    EXPECT_FALSE(b.start);
    EXPECT_FALSE(b.syncNow);
    EXPECT_FALSE(b.stop);
}

// The binding is added before the window exists, so the first show() finds a folder ready.
// Building the window must not start the loop, and showing it must.
TEST(MainWindow, FirstAppearanceStartsSyncOnlyOnce) {
    UiHarness h({.paired = true});
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    ASSERT_TRUE(h.vm().hasFolder());
    ContentView w(h.vm());
    EXPECT_FALSE(h.vm().isSyncing());
    w.show();
    EXPECT_TRUE(h.vm().isSyncing());

    // Stopped by hand, then hidden and brought forward: a second appearance must respect the stop
    // and not start the loop again.
    h.vm().stopSync();
    w.hide();
    w.bringForward();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(h.vm().isSyncing());
}

// Compares one row with the status line it stands for. The detail text joins scope and state with
// a dot and adds the line's own detail only if there is one: scope A, state B and an empty detail
// give "A · B", without a trailing dot. The trace names the path, since callers run this in a
// loop.
void expectRowShowsLine(QWidget& row, const FileSyncStatus& line) {
    SCOPED_TRACE(line.path);
    EXPECT_EQ(row.property("lineID").toString(), QString::fromStdString(line.id()));
    EXPECT_EQ(textOf(child<QLabel>(row, "fileStatusPath")), QString::fromStdString(line.path));
    QString detail = QString::fromStdString(line.scopeLabel) + " · " + QString::fromStdString(line.state);
    if (!line.detail.empty()) detail += " · " + QString::fromStdString(line.detail);
    EXPECT_EQ(textOf(child<QLabel>(row, "fileStatusDetail")), detail);
    auto* symbol = child<QLabel>(row, "fileStatusSymbol");
    // The picture can't be compared with a name, so the row's symbol is checked through a
    // property, and the pixmap only for having been drawn.
    EXPECT_EQ(symbol->property("symbolName").toString(), QString::fromStdString(line.symbol()));
    EXPECT_FALSE(symbol->pixmap().isNull());
}

TEST(MainWindow, ListsOnlyTheNewest35StatusLines) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    ASSERT_TRUE(h.waitForAccount());
    std::map<QString, QByteArray> files;
    // The number is padded to two digits, giving file-00.txt to file-59.txt: sixty files, well
    // over the 35 rows the list shows.
    for (int i = 0; i < 60; ++i) files[QStringLiteral("file-%1.txt").arg(i, 2, 10, QChar('0'))] = "local";
    h.addBinding(h.makeLocalFolder("Docs", files), "Docs");
    ASSERT_TRUE(h.runCycle());
    ASSERT_GE(h.vm().fileStatuses().size(), 60u);
    QCoreApplication::processEvents();

    const auto rows = children(w, "fileStatusRow");
    ASSERT_EQ(rows.size(), 35);
    EXPECT_EQ(w.findChild<QWidget*>("noFileStatusCaption"), nullptr);
    // Row i must show line i of the controller's list, so the rows are its first 35 lines in the
    // same order, and not just any 35.
    for (int i = 0; i < rows.size(); ++i) expectRowShowsLine(*rows[i], h.vm().fileStatuses()[i]);
    // The list says that it shows only the newest of the lines held.
    const QString held = QLocale().toString(qulonglong(h.vm().fileStatuses().size()));
    EXPECT_EQ(textOf(child<QLabel>(w, "fileStatusShowsNewest")),
              uitexts::fileStatusShowsNewest.arg(QLocale().toString(35), held));
    EXPECT_TRUE(shown(child(w, "lastSummaryRow"), w));
    EXPECT_EQ(textOf(child<QLabel>(w, "lastSummaryValue")), h.vm().lastSummary());
}

TEST(MainWindow, ConflictLinesGetAnOrangeSymbolAndOthersBlue) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    ASSERT_TRUE(h.waitForAccount());
    // Both sides hold report.txt with different contents and no common past: a conflict.
    h.service().putFile(h.userID(), "Docs/report.txt", "remote version", timeNs());
    h.addBinding(h.makeLocalFolder("Docs", {{"report.txt", "local version"}, {"new.txt", "new"}}), "Docs");
    ASSERT_TRUE(h.runCycle());
    QCoreApplication::processEvents();

    const auto rows = children(w, "fileStatusRow");
    // There are fewer lines than the list's limit, so each has a row, and the index used below is
    // valid for both lists.
    ASSERT_EQ(rows.size(), static_cast<int>(h.vm().fileStatuses().size()));
    int conflicts = 0, others = 0;
    for (int i = 0; i < rows.size(); ++i) {
        // The expected colour follows from the word in the line's state, not from the file's name.
        const FileSyncStatus& line = h.vm().fileStatuses()[i];
        expectRowShowsLine(*rows[i], line);
        const bool conflict = QString::fromStdString(line.state).contains(uitexts::conflictWord);
        (conflict ? conflicts : others)++;
        EXPECT_EQ(child<QLabel>(*rows[i], "fileStatusSymbol")->property("symbolColor").value<QColor>(),
                  conflict ? uicolors::warning() : uicolors::accent())
            << line.state;
    }
    // The loop would also pass if all lines were of one kind. The counts make sure that both
    // colours were really checked; new.txt, held only locally, is there to give a line without a
    // conflict.
    EXPECT_GE(conflicts, 1);
    EXPECT_GE(others, 1);
}

TEST(MainWindow, AStatusLineOpensItsFileOrTheFolderLeftOfIt) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    const QString docs = h.makeLocalFolder("Docs", {{"sub/a.txt", "a"}, {"b.txt", "b"}});
    h.addBinding(docs, "Docs");
    ASSERT_TRUE(h.runCycle());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.findChild<QWidget*>("fileStatusShowsNewest"), nullptr);  // every line is shown

    // Finds a row by the path kept as a property on its label, not by the displayed text. It gives
    // null when no row matches, which is asserted on before the rows are used.
    auto rowFor = [&w](const QString& path) -> QWidget* {
        for (QWidget* row : children(w, "fileStatusRow"))
            if (child<QLabel>(*row, "fileStatusPath")->property("zeluPath").toString() == path) return row;
        return nullptr;
    };
    QWidget* a = rowFor("sub/a.txt");
    QWidget* b = rowFor("b.txt");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Strong focus means that a row can be reached by Tab as well as by a click.
    EXPECT_EQ(a->focusPolicy(), Qt::StrongFocus);
    // A line with the focus shows it.
    w.activateWindow();
    // Whatever has the focus loses it first, so that the first picture surely shows the row
    // without it. The second is taken only after the focus is asserted; otherwise two equal
    // pictures could have another cause.
    if (QWidget* focused = w.focusWidget()) focused->clearFocus();
    QCoreApplication::processEvents();
    const QImage without = a->grab().toImage();
    a->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(a->hasFocus());
    EXPECT_NE(a->grab().toImage(), without);

    // Three ways to open a line: a click, Return and Space. No cycle runs after the file is
    // removed, so its row is still there for the last one.
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Return);
    // A file gone since its line was written: its folder opens instead.
    ASSERT_TRUE(QFile::remove(docs + "/sub/a.txt"));
    QTest::keyClick(a, Qt::Key_Space);
    const std::vector<QString> expected = {docs + "/sub/a.txt", docs + "/b.txt", docs + "/sub"};
    // Comparing the whole list also checks the order, and that no press opened anything more: the
    // click gives sub/a.txt, Return b.txt, and Space, with the file gone, the folder sub.
    EXPECT_EQ(h.system().openedFiles, expected);
}

TEST(MainWindow, MessageSectionComesAndGoesWithTheError) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    EXPECT_FALSE(shown(child(w, "messageSection"), w));

    h.vm().startSync();  // no folder bound: refused with a message
    ASSERT_FALSE(h.vm().errorMessage().isEmpty());
    EXPECT_TRUE(shown(child(w, "messageSection"), w));
    EXPECT_EQ(textOf(child<QLabel>(w, "messageText")), texts::bindFolderFirst);
    EXPECT_EQ(child<QLabel>(w, "messageText")->palette().color(QPalette::WindowText), uicolors::error());

    // A successful login-item change clears the message.
    click(child<ToggleSwitch>(w, "launchAtLoginSwitch"));
    ASSERT_TRUE(h.vm().errorMessage().isEmpty());
    // The section is checked before, during and after the error, since it has to follow the
    // message both ways within one window.
    EXPECT_FALSE(shown(child(w, "messageSection"), w));
}

// The harness decides what status the system reports after a registration. The switch must show
// that status, not the click: with approval still needed it falls back to off and a message
// explains why.
TEST(MainWindow, LaunchAtLoginSwitchShowsWhatTheSystemReports) {
    UiHarness h({.withService = false});
    h.system().statusAfterRegister = LoginItem::Status::RequiresApproval;
    ContentView w(h.vm());
    w.show();
    auto* toggle = child<ToggleSwitch>(w, "launchAtLoginSwitch");
    ASSERT_FALSE(toggle->isChecked());
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(textOf(child<QLabel>(w, "messageText")), texts::loginItemNeedsApproval);

    // The same click now meets a system that reports the item as enabled, so the switch stays on
    // and the controller agrees with it.
    h.system().statusAfterRegister = LoginItem::Status::Enabled;
    click(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(h.vm().launchAtLogin());
}
