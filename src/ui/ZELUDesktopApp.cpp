/*
 * Builds the controller first, then the window and panel that refer to it, and joins them by
 * signals and callbacks. Whether a system tray can be used decides three things: what closing the
 * last window does, whether the window shows the no-tray message, and whether notices have a
 * balloon to fall back on. Teardown runs from the notices back to the controller.
 */
#include "ui/ZELUDesktopApp.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "platform/linux/FreedesktopNotifier.h"
#include "ui/ContentView.h"
#include "ui/NoticePresenter.h"
#include "ui/MenuBarStatusView.h"
#include "ui/TrayItem.h"
#include "ui/UiTexts.h"

namespace zelu {

ZELUDesktopApp::ZELUDesktopApp(PlatformServices platform, ControllerOptions options, bool withTray,
                               std::unique_ptr<DesktopNotifier> notifier, QObject* parent)
    : QObject(parent),
      notifier_(notifier ? std::move(notifier) : std::make_unique<FreedesktopNotifier>()),
      vm_(std::make_unique<DesktopViewModel>(std::move(platform), options)),
      window_(std::make_unique<ContentView>(*vm_)),
      panel_(std::make_unique<MenuBarStatusView>(*vm_)) {
    window_->setWindowTitle(uitexts::appName);
    vm_->setMainWindowOpener([window = window_.get()] { window->bringForward(); });
    // Quitting ends the event loop; the controller then goes with this object and
    // cancels whatever still runs.
    connect(panel_.get(), &MenuBarStatusView::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(panel_.get(), &MenuBarStatusView::attentionRequested, window_.get(), &ContentView::showAttention);

    const bool trayAvailable = withTray && QSystemTrayIcon::isSystemTrayAvailable();
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);
    if (trayAvailable)
        tray_ = std::make_unique<TrayItem>(*vm_, *panel_);
    else
        window_->setNotice(uitexts::noTrayMessage);
    // notifier_ is declared before the other members and is not reset in the destructor body, so
    // the bare pointer handed over here outlives the presenter.
    notices_ = std::make_unique<NoticePresenter>(*vm_, notifier_.get());
    notices_->setAttentionOpener([window = window_.get()] { window->showAttention(); });
    if (tray_)
        notices_->setFallback(
            [tray = tray_.get(), notices = notices_.get()](const PassNotice& notice) { tray->showBalloon(notice, notices); });
}

ZELUDesktopApp::~ZELUDesktopApp() {
    // Views first: they hold references to the controller.
    notices_.reset();
    // Built on the panel, so it goes before it; the notices' fallback held a bare pointer to it.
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
