// TrayItem: the system-tray icon of the application. Its picture follows the
// controller's menuBarSymbol at once, its tool tip (TrayToolTip.h) says the state and
// names the transfer in flight, also while it is open, and it
// shows the controller's pass notices as desktop notifications (a click on one about
// kept versions opens that recovery folder); a click on the icon opens or closes the
// panel beside it.
//
//   TrayItem tray(vm, panel);   // only where QSystemTrayIcon::isSystemTrayAvailable()
//   tray.show();
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include "app/PassNotices.h"

namespace zelu {

class DesktopViewModel;
class MenuBarStatusView;

class TrayItem : public QObject {
    Q_OBJECT
public:
    TrayItem(DesktopViewModel& vm, MenuBarStatusView& panel, QObject* parent = nullptr);

    void show();
    QSystemTrayIcon& icon() { return icon_; }
    // The symbol the icon shows now.
    const QString& shownSymbol() const { return shownSymbol_; }

private:
    void showSymbol();
    void showToolTip();
    void showNotice(const PassNotice& notice);
    void togglePanel();
    bool eventFilter(QObject* watched, QEvent* event) override;

    DesktopViewModel& vm_;
    MenuBarStatusView& panel_;
    QSystemTrayIcon icon_;
    QString shownSymbol_;
    QElapsedTimer panelClosed_;
    QString noticeBinding_;  // binding of the kept-versions notice shown last
};

// The title and the text of a notice's notification, paths and names isolated.
QString noticeTitle(const PassNotice& notice);
QString noticeBody(const PassNotice& notice);

// The colour the tray draws a symbol in, readable on light and dark panels.
QColor traySymbolColor(const QString& symbol);

}  // namespace zelu
