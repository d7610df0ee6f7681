// What the user sees while sync works, in the real 760-pixel window: errors that stay in
// view wherever the form is scrolled, a form that keeps its place when buttons change,
// the transfer in flight in the window, the panel and the tray icon, the way to a
// binding's recovery folder, and texts that name this desktop, not another.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "app/AppTexts.h"
#include "platform/widgets/FileDialogFolderChooser.h"
#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/MenuBarStatusView.h"
#include "ui/TransferLine.h"
#include "ui/TrayItem.h"
#include "ui/TrayToolTip.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

// Puts a real controller into a chosen state and checks what the window, the panel and the tray
// icon show for it. Most tests follow one path: a paired UiHarness, views built over its one
// controller, the window shown, waitForAccount(), then a binding added through the folder chooser.
// The harness is declared first so that it is destroyed last, as the views refer to its
// controller. settle() or waitUntil() stands between an action and its checks, and faults injected
// into the service hold a pass in the state to be looked at. The size and notice tests need no
// harness and call the functions directly.
constexpr int windowSide = 760;

// Several rounds, because handling one event can post another, such as a new layout after a
// changed text. It handles what is pending and does not wait for time to pass; service replies and
// running passes need waitUntil().
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The area must exist: child() records a failure for a missing name but still returns null, and
// the callers use the result at once.
QScrollArea* formScroll(const ContentView& w) { return child<QScrollArea>(w, "formScroll"); }

// Seen as the window stands: shown, inside the window and, for a part of the form,
// inside the stretch of the form the scroll area shows.
bool inView(const QWidget* widget, const ContentView& w) {
    if (!widget || !widget->isVisible()) return false;
    const QRect area(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    // The whole widget has to fit, so one cut off at an edge does not count as in view.
    if (!w.rect().contains(area)) return false;
    const QScrollArea* scroll = formScroll(w);
    if (!scroll->widget()->isAncestorOf(widget)) return true;
    // Both rectangles are in the window's coordinates, and the widget's already includes the
    // scroll offset, since scrolling moves the form itself. With a viewport from y 100 to 600, a
    // 30-pixel widget at y 580 would end at 610 and not be in view.
    const QRect viewport(scroll->viewport()->mapTo(&w, QPoint(0, 0)), scroll->viewport()->size());
    return viewport.contains(area);
}

// Resized before it is shown, so the first layout already has the real size. Showing it matters
// too: isVisible(), on which inView() relies, is false for everything in a window not yet shown.
void showAtRealSize(ContentView& w) {
    w.resize(windowSide, windowSide);
    w.show();
    settle();
}

// Built from the bare marks, so that expected texts do not come from the program's own isolating
// function.
QString isolated(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

}  // namespace

TEST(WindowFeedback, ErrorsStayInViewWhereverTheFormIsScrolled) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    showAtRealSize(w);
    ASSERT_TRUE(h.waitForAccount());
    const QString docs = h.makeLocalFolder("Docs");
    h.addBinding(docs, "Docs");
    ASSERT_EQ(h.vm().syncFolders().size(), 1u);
    auto* banner = child<QLabel>(w, "errorBanner");
    EXPECT_FALSE(banner->isVisible());

    // The same folder again: refused, and said next to the button as well as above the form.
    h.system().chosenFolders.push_back(docs + "/inner");
    // The folder chosen is inside the one already bound, and it exists before the click, so the
    // refusal is about the overlap and not about a missing folder.
    QDir().mkpath(docs + "/inner");
    click(child<QPushButton>(w, "addFolderButton"));
    settle();
    ASSERT_EQ(h.vm().errorMessage(), texts::localOverlap);
    auto* refusal = child<QLabel>(w, "addFolderRefusal");
    EXPECT_TRUE(inView(refusal, w));
    EXPECT_EQ(textOf(refusal), texts::localOverlap);
    EXPECT_GT(refusal->mapTo(&w, QPoint(0, 0)).y(), child(w, "addFolderButton")->mapTo(&w, QPoint(0, 0)).y());
    QScrollBar* bar = formScroll(w)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the form fits the window; nothing to scroll";
    // Bottom, middle and top. The range was just asserted to be more than zero, so the banner is
    // checked at two different positions at least.
    for (const int at : {bar->maximum(), bar->maximum() / 2, 0}) {
        SCOPED_TRACE(at);
        bar->setValue(at);
        settle();
        EXPECT_TRUE(inView(banner, w));
        EXPECT_EQ(textOf(banner), texts::localOverlap);
    }

    // A later success clears both; the binding list did not change.
    h.vm().setLaunchAtLogin(true);
    settle();
    EXPECT_EQ(h.vm().errorMessage(), "");
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(refusal->isVisible());
}

TEST(WindowFeedback, AFailedPassShowsInTheHeaderAndItsEnglishTextIsIntroduced) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    showAtRealSize(w);
    ASSERT_TRUE(h.waitForAccount());
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    // The loop keeps running while its pass fails on a reply the service explains in English.
    h.service().injectFault({.method = "GET", .pathRegex = "tree", .count = 0, .status = 503});
    h.vm().startSync();
    ASSERT_TRUE(waitUntil([&] { return !h.vm().errorMessage().isEmpty(); }));
    // The loop must still be running here; otherwise the header check below would only cover the
    // stopped state, which has its own check after stopSync().
    ASSERT_TRUE(h.vm().isSyncing());
    settle();
    auto* state = child<QLabel>(w, "headerState");
    EXPECT_EQ(textOf(state), uitexts::headerError);
    EXPECT_EQ(child<StatusDot>(w, "headerDot")->color(), uicolors::error());
    // textOf() drops the direction marks, so the beginning can be compared with plain text: first
    // the binding's scope, then the Persian lead-in before the service's own words.
    const QString banner = textOf(child<QLabel>(w, "errorBanner"));
    EXPECT_TRUE(banner.startsWith(QStringLiteral("My Drive / Docs: ") + texts::errorLeadIn))
        << banner.toStdString();

    // Stopped, the error stays and so does the header's; the next pass works and both go.
    h.vm().stopSync();
    settle();
    EXPECT_EQ(textOf(state), uitexts::headerError);
    // Cleared before the requested cycle: another 503 for the tree would bring the error back, and
    // neither the message nor the header could return to normal.
    h.service().clearFaults();
    ASSERT_TRUE(h.runCycle());
    settle();
    ASSERT_EQ(h.vm().errorMessage(), "");
    EXPECT_EQ(textOf(state), uitexts::headerPaired);
    EXPECT_EQ(child<StatusDot>(w, "headerDot")->color(), uicolors::accent());
}

TEST(WindowFit, TheLeastSizeIs760SquareWhereItFitsAndWhatFitsElsewhere) {
    struct Case {
        QRect available;
        QMargins frame;
        QSize least;
    };
    // The frame's margins (left, top, right, bottom) come off the available size, and each side is
    // then capped at 760. In the second case 736 - 37 = 699; in the third 728 - 30 - 1 = 697,
    // while the width of 1366 - 2 stays above the cap. In the fourth 800 - 37 = 763 still leaves
    // room for the full 760.
    const Case cases[] = {
        {{0, 0, 1920, 1050}, {0, 37, 0, 0}, {760, 760}},
        {{0, 32, 1366, 736}, {0, 37, 0, 0}, {760, 699}},  // 1366 × 768 under a top bar
        {{0, 0, 1366, 728}, {1, 30, 1, 1}, {760, 697}},   // a bottom panel and a framed window
        {{0, 0, 1280, 800}, {0, 37, 0, 0}, {760, 760}},
        {{0, 0, 700, 500}, {0, 0, 0, 0}, {700, 500}},
    };
    for (const Case& c : cases) EXPECT_EQ(fittedMinimum({760, 760}, c.available, c.frame), c.least);
}

TEST(WindowFit, OnA1366By768ScreenTheWindowFitsAndTheFormScrolls) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    const QRect available(0, 32, 1366, 736);
    w.fitTo(available, QMargins(0, 37, 0, 0));
    settle();
    EXPECT_EQ(w.minimumSize(), QSize(760, 699));
    // Together with the minimum of 699 just checked, this upper bound fixes the height at exactly
    // 699.
    EXPECT_LE(w.height(), 699);
    EXPECT_EQ(w.width(), 760);
    // Header and footer in the window, the rest of the form a scroll away.
    EXPECT_TRUE(inView(child(w, "header"), w));
    EXPECT_TRUE(inView(child(w, "footer"), w));
    QScrollBar* bar = formScroll(w)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    auto* launch = child(w, "launchAtLoginSwitch");
    formScroll(w)->ensureWidgetVisible(launch);
    settle();
    EXPECT_TRUE(inView(launch, w));

    // Back on a large screen the window keeps the whole 760 × 760.
    w.fitTo(QRect(0, 0, 1920, 1050), QMargins(0, 37, 0, 0));
    // The large screen must lift every limit of the small one: a maximum height left at 699 would
    // cap this resize and fail the size check below.
    w.resize(760, 760);
    settle();
    EXPECT_EQ(w.minimumSize(), QSize(760, 760));
    EXPECT_EQ(w.size(), QSize(760, 760));
}

TEST(WindowFeedback, TheFormKeepsItsPlaceWhenTheFocusedButtonGoes) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    showAtRealSize(w);
    ASSERT_TRUE(h.waitForAccount());
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    settle();
    auto* start = child<QPushButton>(w, "startSyncButton");
    formScroll(w)->ensureWidgetVisible(start);
    settle();
    QScrollBar* bar = formScroll(w)->verticalScrollBar();
    // Read after the start button was scrolled into view, since that step moves the bar itself.
    const int before = bar->value();
    // Start disables itself (and sync-now) before stop is enabled: Qt hands the focus
    // to the next control it finds, far down the form.
    ASSERT_FALSE(inView(child(w, "launchAtLoginSwitch"), w));
    // A mouse click and not a call of startSync(): the press gives the button the focus, and
    // losing that focus on being disabled is what could scroll the form.
    click(start);
    settle();
    ASSERT_TRUE(h.vm().isSyncing());
    EXPECT_EQ(bar->value(), before);
    EXPECT_TRUE(inView(child(w, "stopButton"), w));
    h.vm().stopSync();
}

TEST(WindowFeedback, TheTransferInFlightShowsInTheWindowThePanelAndTheTrayTip) {
    UiHarness h({.paired = true, .chunkSize = 1024});
    ContentView w(h.vm());
    MenuBarStatusView panel(h.vm());
    TrayItem tray(h.vm(), panel);
    showAtRealSize(w);
    ASSERT_TRUE(h.waitForAccount());
    h.addBinding(h.makeLocalFolder("Docs", {{QString::fromUtf8("گزارش.bin"), QByteArray(8 * 1024, 'x')}}), "Docs");
    // With chunks of 1024 bytes the 8192-byte file goes up in eight numbered parts. The delay on
    // these requests keeps the transfer in flight while the widgets are compared.
    h.service().injectFault({.method = "PUT", .pathRegex = "/uploads/.*/[0-9]+$", .count = 0,
                             .kind = zelu::testing::FaultKind::Delay, .delayMs = 250});
    auto* line = child<ClampedLabel>(w, "transferText");
    auto* panelLine = child<ClampedLabel>(panel, "panelTransfer");
    EXPECT_FALSE(line->isVisible());

    h.vm().syncNow();
    ASSERT_TRUE(waitUntil([&] { return line->isVisible(); }));
    const QString path = QString::fromUtf8("گزارش.bin");
    EXPECT_TRUE(line->fullText().startsWith(uitexts::transferSending + isolated(path))) << line->fullText().toStdString();
    // The total is in decimal units: 8192 bytes are 8.192 kB, shown as 8.2. A no-break space joins
    // the number to its unit, so an ordinary space here would not match.
    EXPECT_TRUE(line->fullText().contains(uitexts::transferOf + isolated(QStringLiteral("8.2\u00a0kB"))));
    EXPECT_TRUE(child(w, "syncSection")->isAncestorOf(line));
    auto* header = child<ClampedLabel>(w, "headerTransfer");  // in view without scrolling
    EXPECT_TRUE(inView(header, w));
    EXPECT_EQ(header->fullText(), line->fullText());
    // The panel itself is never opened in this test, so isVisible() would be false for all its
    // children; shown() asks whether the line would appear if the panel did.
    EXPECT_TRUE(shown(panelLine, panel));
    EXPECT_EQ(panelLine->fullText(), line->fullText());
    // The tip's path line starts with a left-to-right mark and has no isolates, unlike the lines
    // in the window. Splitting the tip makes this a match of the whole line.
    EXPECT_TRUE(tray.icon().toolTip().split('\n').contains(QChar(0x200E) + path));
    // A pass of this one file has no line of its own: the file's line says it all.
    ASSERT_TRUE(h.vm().passTransfers().has_value());
    EXPECT_EQ(h.vm().passTransfers()->files, 1);
    EXPECT_FALSE(child(w, "headerPass")->isVisible());
    EXPECT_FALSE(child(w, "passText")->isVisible());
    EXPECT_FALSE(shown(child(panel, "panelPass"), panel));

    ASSERT_TRUE(waitUntil([&] { return !h.vm().isSyncing(); }));
    settle();
    EXPECT_EQ(h.vm().errorMessage(), "");
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(shown(panelLine, panel));
    EXPECT_EQ(withoutDirectionMarks(tray.icon().toolTip()), uitexts::appName + "\n" + uitexts::panelPaired);
}

TEST(WindowFeedback, APassOfManyFilesCountsThemInTheHeaderTheSectionThePanelAndTheTrayTip) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    MenuBarStatusView panel(h.vm());
    TrayItem tray(h.vm(), panel);
    showAtRealSize(w);
    ASSERT_TRUE(h.waitForAccount());
    // Stored before the binding is added, so the pass finds 20 files of 10,000 bytes to bring into
    // an empty folder: the 200,000 bytes expected below.
    for (int i = 0; i < 20; ++i)
        h.service().putFile(h.userID(), "Photos/" + std::to_string(i) + ".jpg", std::string(10'000, 'p'),
                            1'700'000'000'000'000'000);
    h.service().injectFault({.method = "GET", .pathRegex = "/files", .count = 0,
                             .kind = zelu::testing::FaultKind::Delay, .delayMs = 150});
    h.addBinding(h.makeLocalFolder("Photos"), "Photos");
    auto* header = child<QLabel>(w, "headerPass");
    auto* section = child<ClampedLabel>(w, "passText");
    auto* panelLine = child<ClampedLabel>(panel, "panelPass");
    EXPECT_FALSE(header->isVisible());

    h.vm().syncNow();
    // The optional is tested first because there may be no counts yet. At least two and not
    // exactly two, as the count can move on between two polls.
    ASSERT_TRUE(waitUntil([&] { return h.vm().passTransfers() && h.vm().passTransfers()->doneFiles >= 2; }));
    settle();
    // Taken after settle(), which may let another file finish. Nothing from here to the next wait
    // runs the event loop, so the widgets and this text describe the same moment.
    const QString expected = passTransfersLine(*h.vm().passTransfers(), QLocale());
    EXPECT_EQ(h.vm().passTransfers()->files, 20);
    EXPECT_EQ(h.vm().passTransfers()->bytes, 200'000);
    EXPECT_TRUE(inView(header, w));
    EXPECT_EQ(textOf(header), withoutDirectionMarks(expected));
    EXPECT_TRUE(child(w, "syncSection")->isAncestorOf(section));
    EXPECT_EQ(section->fullText(), expected);
    EXPECT_TRUE(shown(panelLine, panel));
    EXPECT_EQ(panelLine->fullText(), expected);
    EXPECT_TRUE(tray.icon().toolTip().split('\n').contains(passToolTipLine(*h.vm().passTransfers(), QLocale())));

    ASSERT_TRUE(waitUntil([&] { return !h.vm().isSyncing(); }));
    settle();
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(section->isVisible());
    EXPECT_FALSE(shown(panelLine, panel));
}

TEST(WindowFeedback, ABindingRowOpensItsRecoveryFolder) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    showAtRealSize(w);
    ASSERT_TRUE(h.waitForAccount());
    h.service().putFile(h.userID(), "Docs/report.txt", "remote version", 1'700'000'000'000'000'000);
    // The same path with different content on each side and no earlier pass between them: a
    // conflict, which gives the cycle below something to keep in the recovery folder.
    const QString docs = h.makeLocalFolder("Docs", {{"report.txt", "local version"}});
    h.addBinding(docs, "Docs");
    settle();
    click(child<QPushButton>(w, "openRecoveryButton"));  // nothing kept yet
    EXPECT_EQ(h.vm().errorMessage(), texts::noRecoveryFolder);
    EXPECT_TRUE(h.system().openedFiles.empty());

    ASSERT_TRUE(h.runCycle());
    settle();
    click(child<QPushButton>(w, "openRecoveryButton"));
    ASSERT_EQ(h.system().openedFiles.size(), 1u);
    EXPECT_EQ(h.system().openedFiles[0], docs + "/.zelu-conflicts");
}

TEST(WindowFeedback, NoticesNameTheFileAndTheFolderAsTyped) {
    const PassNotice kept{.kind = PassNotice::Kind::KeptInRecovery,
                          .bindingID = "b1",
                          .scope = "My Drive / Docs",
                          .path = QString::fromUtf8("sub/یادداشت.txt"),
                          .otherFiles = 2,
                          .recoveryFolder = "/home/sara/Docs/.zelu-conflicts",
                          .message = {}};
    EXPECT_EQ(noticeTitle(kept), uitexts::noticeKeptTitle);
    const QString body = noticeBody(kept);
    EXPECT_TRUE(body.startsWith(QString::fromUtf8("«") + isolated(kept.path) + QString::fromUtf8("»")));
    EXPECT_TRUE(body.contains(QString::fromUtf8(" و 2 فایل دیگر")));
    EXPECT_TRUE(body.endsWith(isolated(kept.recoveryFolder)));
    EXPECT_TRUE(body.contains(isolated(kept.scope)));

    const PassNotice failed{.kind = PassNotice::Kind::Failed, .bindingID = "b1", .scope = "My Drive / Docs",
                            .path = {}, .otherFiles = 0, .recoveryFolder = {},
                            .message = QString::fromUtf8("سرور پاسخ نداد (HTTP 503).")};
    EXPECT_TRUE(noticeTitle(failed).contains(isolated(failed.scope)));
    // The message has a Latin run, "HTTP 503", inside Persian text, so the marks are removed
    // before comparing.
    EXPECT_EQ(withoutDirectionMarks(noticeBody(failed)), failed.message);
}

TEST(WindowFeedback, NoTextNamesAnotherDesktop) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    MenuBarStatusView panel(h.vm());
    showAtRealSize(w);
    ASSERT_TRUE(h.waitForAccount());
    h.system().statusAfterRegister = LoginItem::Status::RequiresApproval;
    h.vm().setLaunchAtLogin(true);  // the message about a login item the system holds back
    settle();
    ASSERT_FALSE(h.vm().errorMessage().isEmpty());
    QStringList texts;
    // The casts give both list entries one type, without which the loop's list could not be
    // deduced. findChildren() also returns hidden widgets, so texts not on screen now are checked
    // as well.
    for (const QWidget* root : {static_cast<const QWidget*>(&w), static_cast<const QWidget*>(&panel)}) {
        for (const QLabel* label : root->findChildren<QLabel*>()) texts << textOf(label);
        for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) texts << button->text();
        for (const QGroupBox* box : root->findChildren<QGroupBox*>()) texts << box->title();
        for (const QLineEdit* field : root->findChildren<QLineEdit*>()) texts << field->placeholderText();
    }
    texts << h.vm().deviceName();
    for (const QString& text : texts) {
        // contains() also matches inside longer words: a text with "کمک" would fail on "مک".
        for (const char* word : {"macOS", "مک", "MacBook", "System Settings", "Login Items", "نوار منو"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << text.toStdString();
    }
}

TEST(WindowFeedback, TheFolderChooserOpensAtHomeInPersian) {
    UiHarness h({.withService = false});  // its own home folder
    FileDialogFolderChooser chooser(nullptr);
    QString directory, cancel;
    // Queued before chooseFolder(), which does not return while its dialog is open; the timer
    // fires inside the dialog's own event loop. The lambda reads what it needs and then rejects
    // the dialog, which lets the call return with no folder.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        directory = dialog->directory().absolutePath();
        if (auto* box = dialog->findChild<QDialogButtonBox*>()) cancel = box->button(QDialogButtonBox::Cancel)->text();
        dialog->reject();
    });
    EXPECT_EQ(chooser.chooseFolder("title", "message"), std::nullopt);
    EXPECT_EQ(directory, QDir(QDir::homePath()).absolutePath());
    // Qt's own button, from Debian's Persian translation of Qt.
    EXPECT_FALSE(cancel.isEmpty());
    // remove() changes the string in place and takes out the shortcut marker; with it, "&Cancel"
    // would differ from "Cancel" and an untranslated button would pass this check.
    EXPECT_NE(cancel.remove('&'), "Cancel");
    EXPECT_TRUE(hasRightToLeftText(cancel)) << cancel.toStdString();
}
