#include "ui/TrayToolTip.h"

#include "app/DesktopViewModel.h"
#include "app/DisplayTexts.h"
#include "app/TransferMonitor.h"
#include "ui/TransferLine.h"
#include "ui/UiTexts.h"

namespace zelu {

using namespace uitexts;

namespace {

const QChar leftToRightMark(0x200E);
const QChar rightToLeftMark(0x200F);

// A Latin run inside a Persian line: a left-to-right mark before it keeps its numbers
// and words in their own order, a right-to-left mark after it gives the spaces and dots
// up to the next run back to the Persian line (between two left-to-right runs they
// would join them into one, read in the wrong order).
QString heldLeftToRight(const QString& run) { return leftToRightMark + run + rightToLeftMark; }

QString stateLine(const DesktopViewModel& vm) {
    if (!vm.errorMessage().isEmpty()) return headerError;
    return vm.isSyncing() ? panelSyncing : vm.isPaired() ? panelPaired : panelNotConnected;
}

}  // namespace

QString transferToolTipLines(const TransferState& transfer, const QLocale& locale) {
    const bool sending = transfer.direction == TransferProgress::Direction::Upload;
    // "در حال ارسال " without its trailing space, as the line ends there.
    const QString direction = (sending ? transferSending : transferReceiving).trimmed();
    QString figures = heldLeftToRight(formattedByteCount(transfer.doneBytes, locale));
    if (transfer.totalBytes > 0) figures += transferOf + heldLeftToRight(formattedByteCount(transfer.totalBytes, locale));
    if (transfer.bytesPerSecond > 0) {
        const auto rate = static_cast<std::int64_t>(transfer.bytesPerSecond);
        figures += lineSeparator + heldLeftToRight(formattedByteCount(rate, locale) + transferRateSuffix);
    }
    return rightToLeftMark + direction + QLatin1Char('\n') + leftToRightMark + QString::fromStdString(transfer.path) +
           QLatin1Char('\n') + rightToLeftMark + figures;
}

QString passToolTipLine(const PassTransfers& pass, const QLocale& locale) {
    return rightToLeftMark +
           passFilesOf.arg(locale.toString(qlonglong(pass.doneFiles)), locale.toString(qlonglong(pass.files))) +
           lineSeparator + heldLeftToRight(formattedByteCount(pass.doneBytes, locale)) + transferOf +
           heldLeftToRight(formattedByteCount(pass.bytes, locale));
}

QString trayToolTip(const DesktopViewModel& vm, const QLocale& locale) {
    QString tip = appName + QLatin1Char('\n') + rightToLeftMark + stateLine(vm);
    if (tellsPass(vm.passTransfers())) tip += QLatin1Char('\n') + passToolTipLine(*vm.passTransfers(), locale);
    if (vm.transfer()) tip += QLatin1Char('\n') + transferToolTipLines(*vm.transfer(), locale);
    if (!vm.attention().empty())
        tip += QLatin1Char('\n') + rightToLeftMark + attentionBanner.arg(locale.toString(qlonglong(vm.attention().size())));
    return tip;
}

}  // namespace zelu
