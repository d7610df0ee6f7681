#include "ui/TrayItem.h"

#include <QEvent>

#include "app/AppTexts.h"
#include "app/DesktopViewModel.h"
#include "ui/MenuBarStatusView.h"
#include "ui/SymbolIcons.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"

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
    icon_.setToolTip(uitexts::appName);
    follow(vm, this, [this] { showSymbol(); }, &DesktopViewModel::menuBarSymbolChanged);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) togglePanel();
    });
    panel_.installEventFilter(this);
}

void TrayItem::show() { icon_.show(); }

void TrayItem::showSymbol() {
    shownSymbol_ = vm_.menuBarSymbol();
    icon_.setIcon(symbolIcon(shownSymbol_, traySymbolColor(shownSymbol_)));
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
