// Reading direction of mixed texts: which runs become left-to-right isolates, and how
// Qt then lays out a path and a byte count inside a Persian line.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextLayout>

#include "app/DisplayTexts.h"
#include "support/WidgetQueries.h"
#include "ui/Widgets.h"

using namespace zelu;

namespace {

const QString lri(QChar(0x2066)), pdi(QChar(0x2069)), rlm(QChar(0x200F));

QString iso(const QString& text) { return lri + text + pdi; }

// Where the cursor before the character at `index` is drawn, laid out like a label of
// the program (a right-to-left line). Callers ask inside a word, where the cursor has
// one place whatever the directions around it.
qreal drawnAt(const QString& text, int index) {
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    return line.cursorToX(index);
}

}  // namespace

TEST(TextDirection, LatinRunsInPersianTextsAreIsolated) {
    struct Case {
        const char* text;
        QString expected;
    };
    const Case cases[] = {
        {"My Drive شخصی", rlm + iso("My Drive") + " شخصی"},
        {"23 bytes از 5 GB", rlm + iso("23 bytes") + " از " + iso("5 GB")},
        {"همگامسازی My Drive / Docs با موفقیت انجام شد.",
         "همگامسازی " + iso("My Drive / Docs") + " با موفقیت انجام شد."},
        {"My Drive / Docs: آپلود 0 · دانلود 3", rlm + iso("My Drive / Docs") + ": آپلود 0 · دانلود 3"},
        {"آپلود 0 · My Drive", "آپلود 0 · " + iso("My Drive")},
        {"فایل report.txt.", "فایل " + iso("report.txt") + "."},
        {"گزارشها (reza): HTTP 503", "گزارشها " + iso("(reza): HTTP 503")},
        {"آپلود 0 · دانلود 3", "آپلود 0 · دانلود 3"},  // numbers alone read right in place
        {"ZELU Desktop 0.2.0 · Linux", "ZELU Desktop 0.2.0 · Linux"},  // no Persian: as it is
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(directedText(text), c.expected);
        EXPECT_EQ(withoutDirectionMarks(directedText(text)), text);
    }
}

TEST(TextDirection, IsolatesAlreadyThereAreLeftAsTheyAre) {
    const QString text = iso(QString::fromUtf8("Docs/a b.txt")) + QString::fromUtf8(" در My Drive");
    EXPECT_EQ(directedText(text),
              rlm + iso(QString::fromUtf8("Docs/a b.txt")) + QString::fromUtf8(" در ") + iso("My Drive"));
}

TEST(TextDirection, APathReadsAsTypedInsideAPersianLine) {
    const QString path = QString::fromUtf8("sub/یادداشت.txt");
    // Without the isolate the right-to-left line turns the path around: ".txt" lands
    // left of "sub". Isolated, "sub" comes first from the left, ".txt" last.
    const int inSub = 2, inTxt = path.indexOf(".txt") + 2;
    EXPECT_GT(drawnAt(path, inSub), drawnAt(path, inTxt));
    const QString shown = isolatedLeftToRight(path);
    EXPECT_LT(drawnAt(shown, 1 + inSub), drawnAt(shown, 1 + inTxt));

    QLabel label;
    setPathText(&label, path);
    EXPECT_EQ(label.text(), shown);
    EXPECT_EQ(uitest::textOf(&label), path);
}

TEST(TextDirection, AQuotaKeepsEachNumberWithItsUnit) {
    const QString quota = quotaText(23, 5'000'000'000, QLocale::c());
    const QString shown = directedText(quota);
    // Read from the right: "23 bytes", then "از", then "5 GB"; each number beside its unit.
    const int used = shown.indexOf("23") + 1, usedUnit = shown.indexOf("bytes") + 2;
    const int total = shown.indexOf("5 GB") + 1, totalUnit = shown.indexOf("GB") + 1;
    ASSERT_GE(used, 1);
    ASSERT_GE(total, 1);
    EXPECT_LT(drawnAt(shown, used), drawnAt(shown, usedUnit));
    EXPECT_LT(drawnAt(shown, total), drawnAt(shown, totalUnit));
    EXPECT_GT(drawnAt(shown, used), drawnAt(shown, total));
}
