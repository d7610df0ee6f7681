// zelu-desktop: the desktop application. One copy runs per user; starting it again
// brings the running copy's window forward.
#include <cstring>
#include <iostream>
#include <optional>

#include <QApplication>

#include "ZeluVersion.h"

#include "app/ControllerLog.h"
#include "platform/PlatformServices.h"
#include "platform/LogCategories.h"
#include "platform/linux/LogFile.h"
#include "platform/linux/ProcessHardening.h"
#include "platform/widgets/FileDialogFolderChooser.h"
#include "ui/CleanCopy.h"
#include "ui/ContentView.h"
#include "ui/SingleInstance.h"
#include "ui/SymbolIcons.h"
#include "ui/UiStyle.h"
#include "ui/ZELUDesktopApp.h"

namespace {

constexpr const char* usage =
    "Usage: zelu-desktop [--verbose]\n"
    "       zelu-desktop --help | --version\n"
    "\n"
    "ZELU Desktop: two-way sync of local folders with ZELU cloud storage, in the system\n"
    "tray. Started again, it brings the running copy's window forward.\n"
    "  --verbose   print the log's lines on stderr too\n";

}  // namespace

int main(int argc, char** argv) {
    // Before the token is read: no core dump holds it, no other process attaches.
    const std::optional<std::string> unhardened = zelu::refuseDumpsAndTracing();
    // Answered before any window system is touched, so they work without a display.
    bool verbose = false;
    // Arguments are taken in order, and the first --version, --help or -h ends the run: "--version
    // --help" prints just the version. Words it does not know are passed over.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "zelu-desktop " << zelu::programVersion << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << usage;
            return 0;
        }
    }
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZELUDesktop"));
    QApplication::setOrganizationName(QStringLiteral("ZELU"));
    QApplication::setApplicationVersion(QString::fromLatin1(zelu::programVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelu-desktop"));

    zelu::SingleInstance instance(zelu::singleInstanceName());
    // A second copy leaves here, before it would open the log, create the platform services or
    // build a controller beside the running one. Only a copy that found no other goes on to
    // listen.
    if (instance.notifyRunningInstance()) return 0;
    instance.listen();

    zelu::installApplicationLog(QStringLiteral("zelu-desktop"), verbose);
    // The attempt was made at the top of main, but its outcome has to wait for the log to be
    // installed.
    if (unhardened) qCWarning(zelu::lcApp).noquote() << "core dumps and tracing stay possible:" << QString::fromStdString(*unhardened);
    zelu::installApplicationStyle(qt);
    zelu::installCleanCopy(qt);
    QApplication::setWindowIcon(zelu::appIcon());

    zelu::PlatformServices platform = zelu::makeNativePlatform();
    // The chooser has to be in place before the move below, which hands the services over to the
    // controller.
    platform.folderChooser = std::make_unique<zelu::FileDialogFolderChooser>();
    zelu::ZELUDesktopApp app(std::move(platform), zelu::ControllerOptions{.reportsTransfers = true});
    zelu::logControllerEvents(app.controller());
    // Passing app as the context drops the connection when app is destroyed, so the captured
    // reference cannot be used after that.
    QObject::connect(&instance, &zelu::SingleInstance::activationRequested, &app,
                     [&app] { app.controller().openMainWindow(); });
    app.start();
    // After the loop ends the locals go in reverse: app with its windows first, then instance, and
    // qt last, since widgets need a living QApplication.
    return qt.exec();
}
