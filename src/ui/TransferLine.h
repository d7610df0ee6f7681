// The one line that describes the transfer in flight, for the window, the tray panel and
// the tray icon's tool tip: direction, file, bytes done of its size, rate. The file and
// the figures are isolated left-to-right runs inside the Persian line.
//
//   label->setText(transferLine(*vm.transfer(), QLocale()));
//
// Beside it, the line of the whole pass's transfers (passTransfersLine).
#pragma once

#include <optional>

#include <QLocale>
#include <QString>

#include "app/TransferMonitor.h"

namespace zelu {

QString transferLine(const TransferState& transfer, const QLocale& locale);

// The line of the pass's transfers: files finished of the plan's, bytes moved of its
// total.
QString passTransfersLine(const PassTransfers& pass, const QLocale& locale);
// Whether the pass's line is worth its room: a pass of one file says no more than that
// file's own line.
bool tellsPass(const std::optional<PassTransfers>& pass);

}  // namespace zelu
