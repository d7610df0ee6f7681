// TrayItem: the system-tray icon of the application. Its picture follows the
// controller's menuBarSymbol at once, with a mark while something needs the user's
// attention; its tool tip (TrayToolTip.h) says the state, names the transfer in flight
// and counts the entries waiting, also while it is open; it shows pass notices as
// balloons where the desktop has no notification service (a click on one does what the
// notice's first action does); a click on the icon opens or closes the panel beside it.
//
//   TrayItem tray(vm, panel);   // only where QSystemTrayIcon::isSystemTrayAvailable()
//   tray.show();
#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include "app/PassNotices.h"
#include "ui/NoticePresenter.h"

namespace zelu {

class DesktopViewModel;
class MenuBarStatusView;

class TrayItem : public QObject {
    Q_OBJECT
public:
    TrayItem(DesktopViewModel& vm, MenuBarStatusView& panel, QObject* parent = nullptr);

    void show();
    QSystemTrayIcon& icon() { return icon_; }
    // The symbol the icon shows now, and whether it is marked for the attention list.
    const QString& shownSymbol() const { return shownSymbol_; }
    bool showsAttentionMark() const { return attentionMark_; }
    // Shows the notice in a balloon of the icon; a click on it goes to `presenter`.
    void showBalloon(const PassNotice& notice, NoticePresenter* presenter);

private:
    void showSymbol();
    void showToolTip();
    void togglePanel();
    bool eventFilter(QObject* watched, QEvent* event) override;

    DesktopViewModel& vm_;
    MenuBarStatusView& panel_;
    QSystemTrayIcon icon_;
    QString shownSymbol_;
    QElapsedTimer panelClosed_;
    bool attentionMark_ = false;
    // The balloon shown last, for its click.
    std::optional<PassNotice> balloon_;
    QPointer<NoticePresenter> balloonPresenter_;
};

// The colour the tray draws a symbol in, readable on light and dark panels.
QColor traySymbolColor(const QString& symbol);

}  // namespace zelu
