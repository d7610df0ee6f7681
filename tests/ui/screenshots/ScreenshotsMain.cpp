// zelu-ui-screenshots: renders the main window and the tray panel in their typical
// states to PNG files, against a real controller and the stand-in service, so the
// layout can be looked at without a desktop. Each state is taken twice: "NAME.png" as
// tall as the whole form, and "NAME-760.png" at the window's real 760 × 760 pixels,
// as far down as the state's point is (the top, unless said otherwise), and
// "NAME-1366x768.png" as the window fits a 1366 × 768 screen; some also as
// "NAME-wide.png", the window filling that screen. With --dark the
// program runs under a dark desktop palette (the colours of a dark GTK theme) and the
// names end in "-dark".
//
//   xvfb-run -a zelu-ui-screenshots OUTPUT_DIR [--dark]   (or QT_QPA_PLATFORM=offscreen)
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QPalette>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "support/UiHarness.h"
#include "ui/ContentView.h"
#include "ui/MenuBarStatusView.h"
#include "ui/UiStyle.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

QString outputDir;
QString variant;  // appended to every file name

QString fileFor(const QString& name) { return outputDir + "/" + name + variant + ".png"; }

// A dark desktop theme's palette, as a dark GTK theme gives it to Qt programs.
QPalette darkDesktopPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), text(0xee, 0xee, 0xec), base(0x2d, 0x2d, 0x2d);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3d, 0x3d, 0x3d));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x91, 0x91, 0x91));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    p.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Link, QColor(0x62, 0xa0, 0xea));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x8b, 0x8e, 0x8f));
    return p;
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The window as tall as its whole form, so one picture shows every section.
void saveWindow(ContentView& window, const QString& name) {
    window.resize(760, 760);
    window.show();
    settle();
    auto* scroll = window.findChild<QScrollArea*>("formScroll");
    const int extra = scroll ? scroll->widget()->sizeHint().height() - scroll->viewport()->height() : 0;
    if (extra > 0) window.resize(760, 760 + extra + 4);
    settle();
    const QString file = fileFor(name);
    window.grab().save(file);
    std::printf("%s\n", qPrintable(file));
}

void saveScrolledTo(ContentView& window, const QString& file, QWidget* scrolledTo) {
    settle();
    auto* scroll = window.findChild<QScrollArea*>("formScroll");
    if (scroll) {
        scroll->verticalScrollBar()->setValue(0);
        if (scrolledTo) scroll->ensureWidgetVisible(scrolledTo, 0, 0);
    }
    settle();
    window.grab().save(file);
    std::printf("%s\n", qPrintable(file));
}

// The window as the user has it, the form scrolled to `scrolledTo` if given: 760 × 760
// ("-760"), and as it fits a 1366 × 768 screen under a 32-pixel top bar with a 37-pixel
// title bar ("-1366x768").
void saveRealWindow(ContentView& window, const QString& name, QWidget* scrolledTo = nullptr) {
    window.fitTo(QRect(0, 0, 1600, 1200), QMargins(0, 37, 0, 0));
    window.resize(760, 760);
    window.show();
    saveScrolledTo(window, fileFor(name + "-760"), scrolledTo);
    window.fitTo(QRect(0, 32, 1366, 736), QMargins(0, 37, 0, 0));
    saveScrolledTo(window, fileFor(name + "-1366x768"), scrolledTo);
    window.fitTo(QRect(0, 0, 1600, 1200), QMargins(0, 37, 0, 0));
    window.resize(760, 760);
}

// The window filling a 1366 × 768 screen under the same bars, the form at its top.
void saveWideWindow(ContentView& window, const QString& name) {
    window.fitTo(QRect(0, 32, 1366, 736), QMargins(0, 37, 0, 0));
    window.resize(1366, 736 - 37);
    window.show();
    settle();
    if (auto* scroll = window.findChild<QScrollArea*>("formScroll")) scroll->verticalScrollBar()->setValue(0);
    settle();
    const QString file = fileFor(name + "-wide");
    window.grab().save(file);
    std::printf("%s\n", qPrintable(file));
    window.fitTo(QRect(0, 0, 1600, 1200), QMargins(0, 37, 0, 0));
    window.resize(760, 760);
}

void savePanel(MenuBarStatusView& panel, const QString& name) {
    panel.showBeside(QRect(1200, 0, 24, 24));
    settle();
    const QString file = fileFor(name);
    panel.grab().save(file);
    panel.hide();
    std::printf("%s\n", qPrintable(file));
}

// The question `trigger` opens (modally), saved and then cancelled.
void saveQuestion(const std::function<void()>& trigger, const QString& name) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        poll.stop();
        settle();
        const QString file = fileFor(name);
        box->grab().save(file);
        std::printf("%s\n", qPrintable(file));
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
    });
    poll.start(20);
    trigger();
}

void unpaired() {
    UiHarness h({.withService = false});
    ContentView window(h.vm());
    MenuBarStatusView panel(h.vm());
    saveWindow(window, "main-unpaired");
    saveRealWindow(window, "main-unpaired");
    savePanel(panel, "panel-unpaired");
}

void pairing() {
    UiHarness h;
    ContentView window(h.vm());
    h.vm().beginPairing();
    waitUntil([&] { return !h.vm().pairingCode().isEmpty(); });
    saveWindow(window, "main-pairing");
    saveRealWindow(window, "main-pairing");
}

// Two bindings (My Drive and a read-only share), one finished pass with uploads,
// downloads and a conflict.
void fillPaired(UiHarness& h) {
    const std::string owner = h.service().createUser("reza", 1'000'000'000);
    h.service().putFile(owner, "گزارش‌ها/خلاصه.txt", "shared", 1'700'000'000'000'000'000);
    h.service().createShare(owner, "گزارش‌ها", h.userID(), "view");
    h.service().putFile(h.userID(), "Documents/budget.xlsx", "remote budget", 1'700'000'000'000'000'000);
    h.service().putFile(h.userID(), "Documents/notes/meeting.txt", "from phone", 1'700'000'000'000'000'000);
    h.waitForAccount();
    const QString docs = h.makeLocalFolder("Documents", {{"budget.xlsx", "local budget"},
                                                         {"پروژه/طرح.pdf", "plan"},
                                                         {"photos/beach.jpg", "jpeg"}});
    h.addBinding(docs, "Documents");
    if (!h.vm().shares().empty()) {
        h.vm().setSelectedShareID(QString::fromStdString(h.vm().shares().front().share_id));
        h.addBinding(h.makeLocalFolder("Reports"));
    }
    h.runCycle();
    waitUntil([&] { return !h.vm().isSyncing(); });
}

void paired() {
    UiHarness h({.paired = true});
    ContentView window(h.vm());
    MenuBarStatusView panel(h.vm());
    window.show();  // its first appearance starts automatic sync once the folders exist
    fillPaired(h);
    h.vm().stopSync();
    saveWindow(window, "main-paired");
    saveRealWindow(window, "main-paired");
    saveRealWindow(window, "main-conflict", window.findChild<QWidget*>("fileStatusSection"));
    savePanel(panel, "panel-paired");
    saveQuestion([&] { window.findChild<QAbstractButton*>("removeFolderButton")->click(); }, "dialog-remove-folder");
    saveQuestion([&] { window.findChild<QAbstractButton*>("disconnectButton")->click(); }, "dialog-disconnect");

    h.vm().startSync();
    settle();
    saveWindow(window, "main-syncing");
    saveRealWindow(window, "main-syncing");
    savePanel(panel, "panel-syncing");
    h.vm().stopSync();
    // The stopped loop's cycle may still be finishing; let it end before the next one.
    waitUntil([&] { return false; }, 1500);

    h.service().injectFault({.method = "GET", .pathRegex = "tree", .count = 0, .status = 503});
    h.runCycle();
    waitUntil([&] { return !h.vm().isSyncing(); });
    saveWindow(window, "main-error");
    saveRealWindow(window, "main-error");
    saveRealWindow(window, "main-error-scrolled", window.findChild<QWidget*>("messageSection"));
    savePanel(panel, "panel-error");
}

// A large upload held back chunk by chunk, so its progress shows.
void transferring() {
    UiHarness h({.paired = true, .chunkSize = 64 * 1024});
    ContentView window(h.vm());
    MenuBarStatusView panel(h.vm());
    // Shown first: its first appearance would restart sync and cut the transfer short.
    window.resize(760, 760);
    window.show();
    h.waitForAccount();
    h.addBinding(h.makeLocalFolder("Videos", {{QString::fromUtf8("سفر/ساحل.mp4"), QByteArray(2'000'000, 'v')}}),
                 "Videos");
    h.service().injectFault({.method = "PUT", .pathRegex = "/uploads/.*/[0-9]+$", .count = 0,
                             .kind = zelu::testing::FaultKind::Delay, .delayMs = 400});
    h.vm().startSync();
    waitUntil([&] { return h.vm().transfer() && h.vm().transfer()->doneBytes > 500'000; });
    settle();
    saveRealWindow(window, "main-transferring");
    saveWindow(window, "main-transferring");
    savePanel(panel, "panel-transferring");
    h.vm().stopSync();
}

// What needs the user's attention: a conflict and a path left out stay listed above
// the form; one binding went through, another failed; each row says so.
void attention() {
    UiHarness h({.paired = true});
    ContentView window(h.vm());
    MenuBarStatusView panel(h.vm());
    window.resize(760, 760);
    window.show();
    h.waitForAccount();
    h.service().putFile(h.userID(), "Documents/budget.xlsx", "remote budget", 1'700'000'000'000'000'000);
    h.service().putFile(h.userID(), "Documents/" + std::string(260, 'n') + ".txt", "x", 1'700'000'000'000'000'000);
    h.addBinding(h.makeLocalFolder("Documents", {{"budget.xlsx", "local budget"}, {"notes.txt", "n"}}), "Documents");
    const QString gone = h.makeLocalFolder("Camera");
    h.addBinding(gone, "Camera");
    QDir(gone).removeRecursively();
    h.runCycle();
    waitUntil([&] { return !h.vm().isSyncing(); });
    saveWindow(window, "main-attention");
    saveRealWindow(window, "main-attention");
    saveWideWindow(window, "main-attention");
    savePanel(panel, "panel-attention");
}

// A pass of many small files: the pass's count in the header, the section and the
// panel while it runs; after it, the list's note that only the newest lines are shown.
void manyFiles() {
    UiHarness h({.paired = true});
    ContentView window(h.vm());
    MenuBarStatusView panel(h.vm());
    window.resize(760, 760);
    window.show();
    h.waitForAccount();
    for (int i = 0; i < 60; ++i)
        h.service().putFile(h.userID(), QString("Photos/IMG_%1.jpg").arg(1000 + i).toStdString(),
                            std::string(20'000 + 1000 * i, 'p'), 1'700'000'000'000'000'000);
    h.service().injectFault({.method = "GET", .pathRegex = "/files", .count = 0,
                             .kind = zelu::testing::FaultKind::Delay, .delayMs = 300});
    h.addBinding(h.makeLocalFolder("Photos"), "Photos");
    h.vm().startSync();
    // Small files come in one piece each: the count moves, a file in flight rarely shows.
    waitUntil([&] { return h.vm().passTransfers() && h.vm().passTransfers()->doneFiles >= 12; });
    saveRealWindow(window, "main-many-files");
    savePanel(panel, "panel-many-files");
    h.service().clearFaults();
    waitUntil([&] { return h.vm().fileStatuses().size() >= 60; });
    h.vm().stopSync();
    waitUntil([&] { return !h.vm().isSyncing(); });
    saveRealWindow(window, "main-file-list-newest", window.findChild<QWidget*>("fileStatusShowsNewest"));
}

// Thirty bindings: their rows scroll in a stretch of their own.
void manyBindings() {
    UiHarness h({.paired = true});
    ContentView window(h.vm());
    MenuBarStatusView panel(h.vm());
    h.waitForAccount();
    for (int i = 1; i <= 30; ++i)
        h.addBinding(h.makeLocalFolder(QString("Folder %1").arg(i)), QString("Folder %1").arg(i));
    saveRealWindow(window, "main-bindings30", window.findChild<QWidget*>("foldersSection"));
    saveWideWindow(window, "main-bindings30");
    savePanel(panel, "panel-bindings30");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    outputDir = QDir::currentPath();
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--dark") {
            QApplication::setPalette(darkDesktopPalette());
            variant += "-dark";
        } else {
            outputDir = arg;
        }
    }
    installApplicationStyle(app);
    QDir().mkpath(outputDir);
    try {
        unpaired();
        pairing();
        paired();
        transferring();
        attention();
        manyFiles();
        manyBindings();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelu-ui-screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}
