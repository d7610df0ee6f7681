#include "ui/ZELUDesktopApp.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "ui/ContentView.h"
#include "ui/MenuBarStatusView.h"
#include "ui/TrayItem.h"
#include "ui/UiTexts.h"

namespace zelu {

ZELUDesktopApp::ZELUDesktopApp(PlatformServices platform, ControllerOptions options, bool withTray, QObject* parent)
    : QObject(parent),
      vm_(std::make_unique<DesktopViewModel>(std::move(platform), options)),
      window_(std::make_unique<ContentView>(*vm_)),
      panel_(std::make_unique<MenuBarStatusView>(*vm_)) {
    window_->setWindowTitle(uitexts::appName);
    vm_->setMainWindowOpener([window = window_.get()] { window->bringForward(); });
    // Quitting ends the event loop; the controller then goes with this object and
    // cancels whatever still runs.
    connect(panel_.get(), &MenuBarStatusView::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    const bool trayAvailable = withTray && QSystemTrayIcon::isSystemTrayAvailable();
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);
    if (trayAvailable)
        tray_ = std::make_unique<TrayItem>(*vm_, *panel_);
    else
        window_->setNotice(uitexts::noTrayMessage);
}

ZELUDesktopApp::~ZELUDesktopApp() {
    // Views first: they hold references to the controller.
    tray_.reset();
    panel_.reset();
    window_.reset();
    vm_.reset();
}

void ZELUDesktopApp::start() {
    if (tray_) tray_->show();
    window_->show();
}

}  // namespace zelu
