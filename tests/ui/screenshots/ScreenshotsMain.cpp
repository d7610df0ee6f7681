// zelu-ui-screenshots: renders the main window and the tray panel in their typical
// states to PNG files, against a real controller and the stand-in service, so the
// layout can be looked at without a desktop.
//
//   QT_QPA_PLATFORM=offscreen zelu-ui-screenshots OUTPUT_DIR
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QSignalSpy>

#include "support/UiHarness.h"
#include "ui/ContentView.h"
#include "ui/MenuBarStatusView.h"
#include "ui/UiStyle.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

QString outputDir;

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
    const QString file = outputDir + "/" + name + ".png";
    window.grab().save(file);
    std::printf("%s\n", qPrintable(file));
}

void savePanel(MenuBarStatusView& panel, const QString& name) {
    panel.showBeside(QRect(1200, 0, 24, 24));
    settle();
    const QString file = outputDir + "/" + name + ".png";
    panel.grab().save(file);
    panel.hide();
    std::printf("%s\n", qPrintable(file));
}

void unpaired() {
    UiHarness h({.withService = false});
    ContentView window(h.vm());
    MenuBarStatusView panel(h.vm());
    saveWindow(window, "main-unpaired");
    savePanel(panel, "panel-unpaired");
}

void pairing() {
    UiHarness h;
    ContentView window(h.vm());
    h.vm().beginPairing();
    waitUntil([&] { return !h.vm().pairingCode().isEmpty(); });
    saveWindow(window, "main-pairing");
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
    savePanel(panel, "panel-paired");

    h.vm().startSync();
    settle();
    saveWindow(window, "main-syncing");
    savePanel(panel, "panel-syncing");
    h.vm().stopSync();
    // The stopped loop's cycle may still be finishing; let it end before the next one.
    waitUntil([&] { return false; }, 1500);

    h.service().injectFault({.method = "GET", .pathRegex = "tree", .count = 0, .status = 503});
    h.runCycle();
    waitUntil([&] { return !h.vm().isSyncing(); });
    saveWindow(window, "main-error");
    savePanel(panel, "panel-error");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installApplicationStyle(app);
    outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(outputDir);
    try {
        unpaired();
        pairing();
        paired();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelu-ui-screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}
