// The window and the tray panel under a light and a dark desktop palette, as drawn: every
// text stands out from what it is drawn on, and the sections take the theme's colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/MenuBarStatusView.h"
#include "ui/UiStyle.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A dark desktop theme's palette, as a dark GTK theme gives it to Qt programs.
QPalette darkPalette() {
    QPalette p(QColor(0x3d, 0x3d, 0x3d), QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    return p;
}

QPalette lightPalette() {
    QPalette p(QColor(0xe0, 0xe0, 0xe0), QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    return p;
}

// Sets the application's palette for the test and puts the old one back after it.
class ThemeScope {
public:
    explicit ThemeScope(const QPalette& palette) : old_(QApplication::palette()) {
        QApplication::setPalette(palette);
        settle();
    }
    ~ThemeScope() {
        QApplication::setPalette(old_);
        settle();
    }

private:
    QPalette old_;
};

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the label's pixels have in the drawn window: what its text is on.
QColor backgroundUnder(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y)) ++counts[image.pixel(x, y)];
    QRgb most = 0;
    int best = -1;
    for (const auto& [rgb, n] : counts)
        if (n > best) best = n, most = rgb;
    return QColor::fromRgb(most);
}

// Every shown, non-empty label of `root` against what it is drawn on; at least the
// 3 : 1 that large text and secondary captions need.
void expectReadableLabels(QWidget& root) {
    const QImage image = root.grab().toImage();
    const double scale = image.devicePixelRatio();
    int checked = 0;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || textOf(label).trimmed().isEmpty() || !label->pixmap().isNull()) continue;
        const QRect area(label->mapTo(&root, QPoint(0, 0)) * scale, label->size() * scale);
        const QColor text = label->palette().color(QPalette::Active, label->foregroundRole());
        const QColor background = backgroundUnder(image, area);
        EXPECT_GE(contrast(text, background), 3.0)
            << label->objectName().toStdString() << " " << textOf(label).toStdString() << ": " << text.name().toStdString()
            << " on " << background.name().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

}  // namespace

class ThemeTest : public ::testing::TestWithParam<bool> {};

TEST_P(ThemeTest, EveryTextStandsOutInTheWindowAndThePanel) {
    const bool dark = GetParam();
    ThemeScope theme(dark ? darkPalette() : lightPalette());
    ASSERT_EQ(darkTheme(), dark);
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    MenuBarStatusView panel(h.vm());
    w.resize(760, 760);
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    h.system().statusAfterRegister = LoginItem::Status::RequiresApproval;
    h.vm().setLaunchAtLogin(true);  // an error, for the banner and the message section
    settle();
    ASSERT_FALSE(h.vm().errorMessage().isEmpty());
    // As tall as the whole form, so that every section is drawn.
    w.resize(760, 2400);
    settle();
    expectReadableLabels(w);
    panel.showBeside(QRect(600, 0, 24, 24));
    settle();
    expectReadableLabels(panel);

    // The sections and fields take the theme's lightness, not a fixed light colour.
    const QImage image = w.grab().toImage();
    QWidget* section = child(w, "connectionSection");
    const QPoint inside = section->mapTo(&w, QPoint(section->width() / 2, section->height() - 6));
    const QColor sectionColour = QColor::fromRgb(image.pixel(inside * image.devicePixelRatio()));
    EXPECT_EQ(sectionColour.lightness() < 128, dark) << sectionColour.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, ThemeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST(Theme, ANewDesktopPaletteRestylesAWindowAlreadyOpen) {
    UiHarness h({.withService = false});
    ContentView w(h.vm());
    w.resize(760, 760);
    ThemeScope light(lightPalette());
    w.show();
    settle();
    auto* secondary = child<QLabel>(w, "headerState");
    const QColor before = secondary->palette().color(QPalette::WindowText);
    {
        ThemeScope dark(darkPalette());
        const QColor after = secondary->palette().color(QPalette::WindowText);
        EXPECT_LT(before.lightness(), 128);
        EXPECT_GT(after.lightness(), 128) << after.name().toStdString();
    }
}

TEST(Fonts, LatinRunsGetALatinFamilyThatLeavesThePersianToAPersianOne) {
    struct Case {
        QStringList installed, withArabic, families;
    };
    const Case cases[] = {
        // A desktop with its own Latin family: it comes first, Persian falls to Nazli.
        {{"DejaVu Sans", "Nazli", "Cantarell"}, {"DejaVu Sans", "Nazli"}, {"Cantarell", "Nazli", "DejaVu Sans"}},
        // A Latin family that also covers Arabic would take the Persian too: the next one.
        {{"Noto Sans", "Liberation Sans", "Homa"}, {"Noto Sans", "Homa"}, {"Liberation Sans", "Homa"}},
        // No Latin family: the Persian ones, as before.
        {{"Nazli", "Homa", "DejaVu Sans"}, {"Nazli", "Homa", "DejaVu Sans"}, {"Nazli", "Homa", "DejaVu Sans"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto hasArabic = [&c](const QString& family) { return c.withArabic.contains(family); };
        EXPECT_EQ(applicationFontFamilies(c.installed, hasArabic), c.families) << c.installed.join(", ").toStdString();
    }
}
