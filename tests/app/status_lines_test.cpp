// The merge of a pass's status lines into the shown list, and the texts built from
// byte counts and times.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/DisplayTexts.h"
#include "support/QtPrinters.h"
#include "app/StatusMerge.h"

using namespace zelu;
using std::chrono::seconds;

namespace {

// A fixed moment, 438,000 hours after the clock's epoch, keeps the results independent of when the
// tests run.
const auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));

// Times are offsets from t0 and may be negative, which gives a line older than all those at zero
// or later.
FileSyncStatus line(const std::string& scope, const std::string& path, int secondsAfter) {
    return FileSyncStatus{.scopeLabel = scope, .path = path, .state = "آپلود شد", .detail = "",
                          .updatedAt = t0 + seconds(secondsAfter)};
}

std::vector<std::string> paths(const std::vector<FileSyncStatus>& lines) {
    std::vector<std::string> out;
    for (const FileSyncStatus& l : lines) out.push_back(l.scopeLabel + ":" + l.path);
    return out;
}

}  // namespace

// The old line of scope "A" disappears although its time, 4, is newer than that of "a1". The rest
// sort by time as 6, 5, 3, 1.
TEST(StatusMerge, PassReplacesItsOwnLinesAndKeepsOthersNewestFirst) {
    const std::vector<FileSyncStatus> current = {line("B", "b1", 5), line("A", "old", 4), line("B", "b0", 1)};
    const StatusLines pass = {line("A", "a1", 3), line("A", "a2", 6)};
    EXPECT_EQ(paths(mergeStatusLines(pass, current, "A")),
              (std::vector<std::string>{"A:a2", "B:b1", "A:a1", "B:b0"}));
}

// With all times equal, only a stable order that puts the pass before the current lines gives this
// result.
TEST(StatusMerge, EqualTimesKeepPassOrderThenOldOrder) {
    const std::vector<FileSyncStatus> current = {line("B", "b1", 0), line("B", "b2", 0)};
    const StatusLines pass = {line("A", "x", 0), line("A", "y", 0)};
    EXPECT_EQ(paths(mergeStatusLines(pass, current, "A")),
              (std::vector<std::string>{"A:x", "A:y", "B:b1", "B:b2"}));
}

// The input has 151 lines with times from -1 to 149. The newest hundred are 149 down to 50, so
// "f50" is the last one kept.
TEST(StatusMerge, KeepsTheNewestHundred) {
    StatusLines pass;
    for (int i = 0; i < 150; ++i) pass.push_back(line("A", "f" + std::to_string(i), i));
    const auto merged = mergeStatusLines(pass, {line("B", "older", -1)}, "A");
    ASSERT_EQ(merged.size(), 100u);
    EXPECT_EQ(merged.front().path, "f149");
    EXPECT_EQ(merged.back().path, "f50");
}

// Dividing 1,500,000,000 by 1000 three times gives 1.5; steps of 1024 would give about 1.4.
TEST(DisplayTexts, QuotaInDecimalUnitsOfTheLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(quotaText(1'500'000'000, 5'000'000'000, english), QString::fromUtf8("1.5 GB از 5 GB"));
    EXPECT_EQ(formattedByteCount(999, english), "999 bytes");
    EXPECT_EQ(formattedByteCount(1000, english), "1 kB");  // 1000 bytes, not 1024
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    EXPECT_EQ(formattedByteCount(1'500'000'000, persian), QString::fromUtf8("۱٫۵ GB"));
}

// One moment is formatted for several locales, so the 12-hour or 24-hour clock and the zero
// padding must come from the locale and not from a fixed pattern.
TEST(DisplayTexts, LastSyncHasShortDateAndSecondsWithoutZone) {
    const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9));
    EXPECT_EQ(lastSyncText(when, QLocale(QLocale::English, QLocale::UnitedStates)), "3/7/26 2:05:09 PM");
    EXPECT_EQ(lastSyncText(when, QLocale(QLocale::German, QLocale::Germany)), "07.03.26 14:05:09");
    EXPECT_EQ(timeWithSecondsFormat(QLocale(QLocale::Persian, QLocale::Iran)), "H:mm:ss");
}
