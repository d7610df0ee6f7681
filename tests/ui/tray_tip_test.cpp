// The tray icon's tool tip and the transfer line of the panel, as text engines lay them
// out: each piece in reading order, a figure never split from its unit, and a tip that
// follows the state while it is open.
#include <gtest/gtest.h>

#include <QCursor>
#include <QTextLayout>
#include <QToolTip>

#include "app/TransferMonitor.h"
#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/MenuBarStatusView.h"
#include "ui/TransferLine.h"
#include "ui/TrayItem.h"
#include "ui/TrayToolTip.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// One line laid out as a tray host would: its direction taken from the text itself.
struct LaidOut {
    QTextLayout layout;
    explicit LaidOut(const QString& text, const QFont& font = QFont(), qreal width = 100000) : layout(text, font) {
        QTextOption option;
        option.setTextDirection(Qt::LayoutDirectionAuto);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(width);
        layout.endLayout();
    }
    // Where the character at `index` is drawn: the middle of its glyph.
    qreal x(qsizetype index) const {
        const QTextLine line = layout.lineForTextPosition(static_cast<int>(index));
        const qreal a = line.cursorToX(static_cast<int>(index)), b = line.cursorToX(static_cast<int>(index) + 1);
        return (a + b) / 2;
    }
    int lineOf(qsizetype index) const { return layout.lineForTextPosition(static_cast<int>(index)).lineNumber(); }
};

TransferState upload(const std::string& path, std::int64_t done, std::int64_t total, double rate) {
    TransferState t;
    t.direction = TransferProgress::Direction::Upload;
    t.path = path;
    t.doneBytes = done;
    t.totalBytes = total;
    t.bytesPerSecond = rate;
    return t;
}

}  // namespace

TEST(TrayToolTip, EachLineReadsInOrderWithoutIsolates) {
    const QLocale locale(QLocale::English);
    const QString tip = transferToolTipLines(upload("Docs/گزارش.bin", 1'500'000, 10'000'000, 2'000'000), locale);
    // Hosts that draw the tip with engines of their own may not know isolates.
    for (const QChar c : tip) EXPECT_FALSE(c.unicode() >= 0x2066 && c.unicode() <= 0x2069) << tip.toStdString();
    const QStringList lines = tip.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(withoutDirectionMarks(lines[0]), uitexts::transferSending.trimmed());
    EXPECT_EQ(withoutDirectionMarks(lines[1]), "Docs/گزارش.bin");

    // The path reads as typed: "Docs" first, at the left.
    const LaidOut path(lines[1]);
    EXPECT_LT(path.x(lines[1].indexOf("Docs")), path.x(lines[1].indexOf(".bin")));

    // The figures: done, "از", total, rate from right to left; each reads left to right.
    const QString& figures = lines[2];
    const LaidOut laid(figures);
    const qsizetype done = figures.indexOf("1.5"), of = figures.indexOf(uitexts::transferOf.trimmed()),
                    total = figures.indexOf("10"), rate = figures.indexOf("2 MB/s");
    ASSERT_TRUE(done >= 0 && of >= 0 && total >= 0 && rate >= 0) << figures.toStdString();
    EXPECT_GT(laid.x(done), laid.x(of));
    EXPECT_GT(laid.x(of), laid.x(total));
    EXPECT_GT(laid.x(total), laid.x(rate));
    EXPECT_LT(laid.x(done), laid.x(figures.indexOf("MB", done)));
    EXPECT_LT(laid.x(rate), laid.x(figures.indexOf("/s", rate)));
}

// The pass's line reads "n از N فایل · done از total" from the right, in the tip and in
// the window's line alike.
TEST(TrayToolTip, ThePassLineCountsFilesAndBytesInReadingOrder) {
    const QLocale locale(QLocale::English);
    const PassTransfers pass{12, 340, 3'000'000, 80'000'000};
    for (const QString& line : {passToolTipLine(pass, locale), passTransfersLine(pass, locale)}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains('\n'));
        const LaidOut laid(line);
        const QString plain = QString(line).replace(QChar(0x00A0), QLatin1Char(' '));  // same places
        const qsizetype done = plain.indexOf("12"), files = plain.indexOf("340"), word = plain.indexOf("فایل"),
                        bytes = plain.indexOf("3 MB"), total = plain.indexOf("80 MB");
        ASSERT_TRUE(done >= 0 && files >= 0 && word >= 0 && bytes >= 0 && total >= 0);
        EXPECT_GT(laid.x(done), laid.x(files));
        EXPECT_GT(laid.x(files), laid.x(word));
        EXPECT_GT(laid.x(word), laid.x(bytes));
        EXPECT_GT(laid.x(bytes), laid.x(total));
    }
    EXPECT_EQ(withoutDirectionMarks(passToolTipLine(pass, locale)),
              uitexts::passFilesOf.arg("12", "340") + uitexts::lineSeparator + "3 MB" + uitexts::transferOf + "80 MB");
}

TEST(TrayToolTip, FollowsTheStateAlsoWhileItIsOpen) {
    UiHarness h({.paired = true});
    MenuBarStatusView panel(h.vm());
    TrayItem tray(h.vm(), panel);
    ASSERT_TRUE(h.waitForAccount());
    settle();
    const QString paired = tray.icon().toolTip();
    EXPECT_EQ(withoutDirectionMarks(paired), uitexts::appName + "\n" + uitexts::panelPaired);

    // Open as Qt opens it for a tray without tool tips of its own.
    QToolTip::showText(QCursor::pos(), paired);
    settle();
    ASSERT_TRUE(QToolTip::isVisible());
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    h.vm().startSync();
    settle();
    const QString syncing = tray.icon().toolTip();
    EXPECT_EQ(withoutDirectionMarks(syncing), uitexts::appName + "\n" + uitexts::panelSyncing);
    EXPECT_EQ(QToolTip::text(), syncing);
    h.vm().stopSync();
    QToolTip::hideText();
}

TEST(PanelTransfer, AFigureStaysWithItsUnitWhereverTheLineWraps) {
    UiHarness h({.withService = false});
    MenuBarStatusView panel(h.vm());
    panel.show();
    settle();
    auto* label = child<ClampedLabel>(panel, "panelTransfer");
    const qreal width = label->contentsRect().width() > 0 ? label->contentsRect().width() : 268;
    // Paths of every length up to well past the panel's width move the wrap across the figures.
    for (int n = 1; n <= 60; ++n) {
        const QString line = transferLine(upload(std::string(static_cast<std::size_t>(n), 'a') + ".mp4", 524'300,
                                                 2'000'000, 163'200),
                                          QLocale(QLocale::English));
        const LaidOut laid(line, label->font(), width);
        for (const char* unit : {"kB", "MB", "/s"}) {
            for (qsizetype at = line.indexOf(unit); at > 0; at = line.indexOf(unit, at + 1)) {
                qsizetype number = at - 1;
                while (number > 0 && !line.at(number).isDigit()) --number;
                EXPECT_EQ(laid.lineOf(number), laid.lineOf(at)) << n << " " << unit;
            }
        }
    }
}
