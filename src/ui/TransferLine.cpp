#include "ui/TransferLine.h"

#include "app/DisplayTexts.h"
#include "ui/UiTexts.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

QString transferLine(const TransferState& transfer, const QLocale& locale) {
    const bool sending = transfer.direction == TransferProgress::Direction::Upload;
    QString line = (sending ? transferSending : transferReceiving) +
                   isolatedLeftToRight(QString::fromStdString(transfer.path)) + lineSeparator +
                   isolatedLeftToRight(formattedByteCount(transfer.doneBytes, locale));
    if (transfer.totalBytes > 0) line += transferOf + isolatedLeftToRight(formattedByteCount(transfer.totalBytes, locale));
    if (transfer.bytesPerSecond > 0) {
        const auto rate = static_cast<std::int64_t>(transfer.bytesPerSecond);
        line += lineSeparator + isolatedLeftToRight(formattedByteCount(rate, locale) + transferRateSuffix);
    }
    return line;
}

}  // namespace zelu
