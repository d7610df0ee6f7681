// TrayItem: the system-tray icon of the application. Its picture follows the
// controller's menuBarSymbol at once; a click opens or closes the panel beside it.
//
//   TrayItem tray(vm, panel);   // only where QSystemTrayIcon::isSystemTrayAvailable()
//   tray.show();
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSystemTrayIcon>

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
    void togglePanel();
    bool eventFilter(QObject* watched, QEvent* event) override;

    DesktopViewModel& vm_;
    MenuBarStatusView& panel_;
    QSystemTrayIcon icon_;
    QString shownSymbol_;
    QElapsedTimer panelClosed_;
};

// The colour the tray draws a symbol in, readable on light and dark panels.
QColor traySymbolColor(const QString& symbol);

}  // namespace zelu
