/*
 * Joins translated fragments and locale-formatted byte counts into one line for a single file or
 * for a whole pass. Both lines send their numbers through figure, and tellsPass guards the use of
 * the pass line.
 */
#include "ui/TransferLine.h"

#include "app/DisplayTexts.h"
#include "ui/UiTexts.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

namespace {
// A figure with its unit ("2 MB/s") never breaks across lines: a narrow line wraps
// before it or after it.
QString figure(std::int64_t bytes, const QLocale& locale, const QString& suffix = {}) {
    QString text = formattedByteCount(bytes, locale) + suffix;
    // Runs after the suffix is joined on, so spaces inside the suffix become non-breaking too.
    text.replace(QLatin1Char(' '), QChar(0x00A0));
    return isolatedLeftToRight(text);
}
}  // namespace

QString transferLine(const TransferState& transfer, const QLocale& locale) {
    const bool sending = transfer.direction == TransferProgress::Direction::Upload;
    QString line = (sending ? transferSending : transferReceiving) +
                   isolatedLeftToRight(QString::fromStdString(transfer.path)) + lineSeparator +
                   figure(transfer.doneBytes, locale);
    // A total of 0 leaves out the "of" part, so only the bytes done appear.
    if (transfer.totalBytes > 0) line += transferOf + figure(transfer.totalBytes, locale);
    if (transfer.bytesPerSecond > 0)
        line += lineSeparator + figure(static_cast<std::int64_t>(transfer.bytesPerSecond), locale, transferRateSuffix);
    return line;
}

// No value or 1 file gives false, 2 files give true; true therefore makes dereferencing the
// optional valid.
bool tellsPass(const std::optional<PassTransfers>& pass) { return pass && pass->files > 1; }

QString passTransfersLine(const PassTransfers& pass, const QLocale& locale) {
    return passFilesOf.arg(locale.toString(qlonglong(pass.doneFiles)), locale.toString(qlonglong(pass.files))) +
           lineSeparator + figure(pass.doneBytes, locale) + transferOf + figure(pass.bytes, locale);
}

}  // namespace zelu
