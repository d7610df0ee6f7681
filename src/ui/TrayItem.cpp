#include "ui/TrayItem.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QLocale>

#include "app/AppTexts.h"
#include "app/DesktopViewModel.h"
#include "ui/MenuBarStatusView.h"
#include "ui/SymbolIcons.h"
#include "ui/TrayToolTip.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

namespace {
// A click on the icon while the panel is open first closes the panel (it is a popup);
// the same click must not open it again right away.
constexpr qint64 reopenGuardMs = 250;
}  // namespace

QColor traySymbolColor(const QString& symbol) {
    if (symbol == texts::symbolWarning) return uicolors::warning();
    if (symbol == texts::symbolIdle) return QColor(0x8e, 0x8e, 0x93);
    return uicolors::accent();
}

TrayItem::TrayItem(DesktopViewModel& vm, MenuBarStatusView& panel, QObject* parent)
    : QObject(parent), vm_(vm), panel_(panel) {
    follow(vm, this, [this] { showSymbol(); }, &DesktopViewModel::menuBarSymbolChanged,
           &DesktopViewModel::attentionChanged);
    follow(vm, this, [this] { showToolTip(); }, &DesktopViewModel::transferChanged, &DesktopViewModel::isSyncingChanged,
           &DesktopViewModel::isPairedChanged, &DesktopViewModel::errorMessageChanged,
           &DesktopViewModel::attentionChanged);
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (balloon_ && balloonPresenter_) balloonPresenter_->act(*balloon_, noticeDefaultAction);
    });
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) togglePanel();
    });
    panel_.installEventFilter(this);
}

void TrayItem::show() { icon_.show(); }

void TrayItem::showSymbol() {
    shownSymbol_ = vm_.menuBarSymbol();
    attentionMark_ = !vm_.attention().empty();
    const QIcon symbol = symbolIcon(shownSymbol_, traySymbolColor(shownSymbol_));
    icon_.setIcon(attentionMark_ ? withAttentionMark(symbol, uicolors::warning()) : symbol);
}

void TrayItem::showToolTip() {
    const QString before = icon_.toolTip();
    const QString tip = trayToolTip(vm_, QLocale());
    if (tip == before) return;
    icon_.setToolTip(tip);
    // Where Qt draws the tip itself (a tray without its own tool tips), a tip already
    // open shows the new text at once rather than the old one until the pointer moves.
    if (QToolTip::isVisible() && QToolTip::text() == before) QToolTip::showText(QCursor::pos(), tip);
}

void TrayItem::showBalloon(const PassNotice& notice, NoticePresenter* presenter) {
    balloon_ = notice;
    balloonPresenter_ = presenter;
    const bool kept = notice.kind == PassNotice::Kind::KeptInRecovery;
    icon_.showMessage(noticeTitle(notice), noticeBody(notice),
                      kept ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
}

void TrayItem::togglePanel() {
    if (panel_.isVisible()) {
        panel_.hide();
        return;
    }
    if (panelClosed_.isValid() && panelClosed_.elapsed() < reopenGuardMs) return;
    panel_.showBeside(icon_.geometry());
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &panel_ && event->type() == QEvent::Hide) panelClosed_.start();
    return QObject::eventFilter(watched, event);
}

}  // namespace zelu
