// ZELUDesktopApp: the application scene. It owns the one controller for the whole run,
// the main window (opened at launch) and, where the desktop has a system tray, the tray
// item with its panel, and the way notices reach the desktop. With a tray, closing the window leaves the program running in
// the tray; without one, the window is the program and closing it quits.
//
//   QApplication qt(argc, argv);
//   installApplicationStyle(qt);
//   ZELUDesktopApp app(makeNativePlatform());
//   app.start();
//   return qt.exec();
#pragma once

#include <memory>

#include <QObject>

#include "app/DesktopViewModel.h"
#include "platform/DesktopNotifier.h"
#include "platform/PlatformServices.h"

namespace zelu {

class ContentView;
class MenuBarStatusView;
class NoticePresenter;
class TrayItem;

class ZELUDesktopApp : public QObject {
    Q_OBJECT
public:
    // `withTray` false forces the window-only mode (a desktop without a tray). Notices go
    // to `notifier`, by default the session bus's notification service.
    explicit ZELUDesktopApp(PlatformServices platform, ControllerOptions options = {}, bool withTray = true,
                            std::unique_ptr<DesktopNotifier> notifier = nullptr, QObject* parent = nullptr);
    ~ZELUDesktopApp() override;

    // Opens the main window (and shows the tray icon).
    void start();

    DesktopViewModel& controller() { return *vm_; }
    ContentView& mainWindow() { return *window_; }
    MenuBarStatusView& panel() { return *panel_; }
    bool hasTray() const { return tray_ != nullptr; }
    NoticePresenter& notices() { return *notices_; }

private:
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<DesktopViewModel> vm_;
    std::unique_ptr<ContentView> window_;
    std::unique_ptr<MenuBarStatusView> panel_;
    std::unique_ptr<TrayItem> tray_;
    std::unique_ptr<NoticePresenter> notices_;
};

}  // namespace zelu
