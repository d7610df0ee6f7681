// zelu-desktop: the desktop application. One copy runs per user; starting it again
// brings the running copy's window forward.
#include <QApplication>

#include "platform/PlatformServices.h"
#include "platform/widgets/FileDialogFolderChooser.h"
#include "ui/ContentView.h"
#include "ui/SingleInstance.h"
#include "ui/SymbolIcons.h"
#include "ui/UiStyle.h"
#include "ui/ZELUDesktopApp.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZELUDesktop"));
    QApplication::setOrganizationName(QStringLiteral("ZELU"));
    QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelu-desktop"));

    zelu::SingleInstance instance(zelu::singleInstanceName());
    if (instance.notifyRunningInstance()) return 0;
    instance.listen();

    zelu::installApplicationStyle(qt);
    QApplication::setWindowIcon(zelu::appIcon());

    zelu::PlatformServices platform = zelu::makeNativePlatform();
    platform.folderChooser = std::make_unique<zelu::FileDialogFolderChooser>();
    zelu::ZELUDesktopApp app(std::move(platform));
    QObject::connect(&instance, &zelu::SingleInstance::activationRequested, &app,
                     [&app] { app.controller().openMainWindow(); });
    app.start();
    return qt.exec();
}
