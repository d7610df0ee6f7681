// Texts the controller composes from numbers and times, in the user's locale.
//
//   quotaText(1'500'000'000, 5'000'000'000, QLocale())   // "1.5 GB از 5 GB" in English
//   lastSyncText(QDateTime::currentDateTime(), QLocale())
#pragma once

#include <cstdint>

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace zelu {

// Decimal units (1 kB = 1000 bytes) in the locale's digits: used, " از ", quota.
QString quotaText(std::int64_t usedBytes, std::int64_t quotaBytes, const QLocale& locale);
QString formattedByteCount(std::int64_t bytes, const QLocale& locale);

// The locale's short date and its time with seconds but without the time zone.
QString lastSyncText(const QDateTime& when, const QLocale& locale);
QString timeWithSecondsFormat(const QLocale& locale);

}  // namespace zelu
