#include "app/DisplayTexts.h"

#include <cmath>

#include "app/AppTexts.h"

namespace zelu {

QString formattedByteCount(std::int64_t bytes, const QLocale& locale) {
    // One decimal, left out when it is zero ("5 GB", "1.5 GB").
    double scaled = static_cast<double>(bytes < 0 ? -bytes : bytes);
    while (scaled >= 1000.0) scaled /= 1000.0;
    const int precision = std::llround(scaled * 10.0) % 10 == 0 ? 0 : 1;
    return locale.formattedDataSize(bytes, precision, QLocale::DataSizeSIFormat);
}

QString quotaText(std::int64_t usedBytes, std::int64_t quotaBytes, const QLocale& locale) {
    return formattedByteCount(usedBytes, locale) + texts::quotaSeparator + formattedByteCount(quotaBytes, locale);
}

QString timeWithSecondsFormat(const QLocale& locale) {
    // The long format is the one with seconds; drop its time-zone field ("t", perhaps in
    // parentheses) and the space before it. Quoted literal text is left alone.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == '\'') quoted = !quoted;
        if (quoted || c != 't') {
            result += c;
            continue;
        }
        while (i + 1 < format.size() && format.at(i + 1) == 't') ++i;
        if (result.endsWith('(') && i + 1 < format.size() && format.at(i + 1) == ')') {
            result.chop(1);
            ++i;
        }
    }
    return result.trimmed();
}

QString lastSyncText(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when.date(), QLocale::ShortFormat) + ' ' +
           locale.toString(when.time(), timeWithSecondsFormat(locale));
}

}  // namespace zelu
