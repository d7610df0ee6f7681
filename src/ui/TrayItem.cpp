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
    follow(vm, this, [this] { showSymbol(); }, &DesktopViewModel::menuBarSymbolChanged);
    follow(vm, this, [this] { showToolTip(); }, &DesktopViewModel::transferChanged, &DesktopViewModel::isSyncingChanged,
           &DesktopViewModel::isPairedChanged, &DesktopViewModel::errorMessageChanged);
    connect(&vm, &DesktopViewModel::passNotice, this, &TrayItem::showNotice);
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!noticeBinding_.isEmpty()) vm_.openRecoveryFolder(noticeBinding_);
    });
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

void TrayItem::showToolTip() {
    const QString before = icon_.toolTip();
    const QString tip = trayToolTip(vm_, QLocale());
    if (tip == before) return;
    icon_.setToolTip(tip);
    // Where Qt draws the tip itself (a tray without its own tool tips), a tip already
    // open shows the new text at once rather than the old one until the pointer moves.
    if (QToolTip::isVisible() && QToolTip::text() == before) QToolTip::showText(QCursor::pos(), tip);
}

void TrayItem::showNotice(const PassNotice& notice) {
    const bool kept = notice.kind == PassNotice::Kind::KeptInRecovery;
    noticeBinding_ = kept ? notice.bindingID : QString();
    icon_.showMessage(noticeTitle(notice), noticeBody(notice),
                      kept ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
}

QString noticeTitle(const PassNotice& notice) {
    if (notice.kind == PassNotice::Kind::KeptInRecovery) return uitexts::noticeKeptTitle;
    return uitexts::noticeFailedTitle.arg(isolatedLeftToRight(notice.scope));
}

QString noticeBody(const PassNotice& notice) {
    if (notice.kind == PassNotice::Kind::Failed) return directedText(notice.message);
    QString body = QStringLiteral("«") + isolatedLeftToRight(notice.path) + QStringLiteral("»");
    if (notice.otherFiles > 0) body += uitexts::noticeKeptOthers.arg(QLocale().toString(notice.otherFiles));
    return body + uitexts::noticeKeptIn.arg(isolatedLeftToRight(notice.scope)) +
           isolatedLeftToRight(notice.recoveryFolder);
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
