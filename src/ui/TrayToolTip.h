// TrayToolTip: the text of the tray icon's tool tip, one short line per fact: the
// program, its state, during a pass with transfers the files and bytes done of the
// pass's, while a file moves its direction, its path and the figures, and
// how many entries wait for the user's attention.
// Tray hosts draw tool tips with text engines of their own, some of which ignore the
// direction isolates the window uses; so each line here has one reading direction of
// its own, set by a plain mark at its start, and each Latin figure inside a Persian line
// is held together by plain marks around it.
//
//   icon.setToolTip(trayToolTip(vm, QLocale()));
#pragma once

#include <QLocale>
#include <QString>

namespace zelu {

class DesktopViewModel;
struct PassTransfers;
struct TransferState;

QString trayToolTip(const DesktopViewModel& vm, const QLocale& locale);

// The pass's line of the tool tip.
QString passToolTipLine(const PassTransfers& pass, const QLocale& locale);

// The transfer's lines of the tool tip.
QString transferToolTipLines(const TransferState& transfer, const QLocale& locale);

}  // namespace zelu
