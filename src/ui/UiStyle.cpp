#include "ui/UiStyle.h"

#include "ui/CleanCopy.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QTranslator>
#include <QWidget>

namespace zelu {

namespace {

// The colour `t` of the way from `a` to `b`.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

QColor role(QPalette::ColorRole r) { return QApplication::palette().color(QPalette::Active, r); }

// Each signal colour in two strengths: the darker one reads on a light window, the
// lighter one on a dark window.
QColor pick(bool dark, QRgb onLight, QRgb onDark) { return QColor::fromRgb(dark ? onDark : onLight); }

}  // namespace

bool darkTheme() { return darkPalette(QApplication::palette()); }
bool darkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

namespace uicolors {
QColor accent() { return pick(darkTheme(), 0x1a73e8, 0x62a0ea); }
QColor accentFill() { return pick(darkTheme(), 0x1a73e8, 0x3584e4); }
QColor warning() { return pick(darkTheme(), 0xe07b00, 0xffa348); }
QColor positive() { return pick(darkTheme(), 0x2ea043, 0x57e389); }
QColor inactive() { return mix(role(QPalette::WindowText), role(QPalette::Window), 0.5); }
QColor error() { return pick(darkTheme(), 0xd93025, 0xff7b72); }
QColor secondaryText() { return mix(role(QPalette::WindowText), role(QPalette::Window), 0.38); }
QColor frame() { return mix(role(QPalette::WindowText), role(QPalette::Window), darkTheme() ? 0.72 : 0.8); }
QColor sectionBackground() { return mix(role(QPalette::Window), role(QPalette::Base), darkTheme() ? 0.35 : 0.7); }
QColor focusRing() { return accent(); }
}  // namespace uicolors

namespace {

// Sizes relative to the body size, in the proportions of the usual desktop text styles.
struct StyleSpec {
    qreal scale;
    QFont::Weight weight;
    bool monospaced;
};

StyleSpec specFor(TextStyle style) {
    switch (style) {
        case TextStyle::Title: return {1.55, QFont::Bold, false};
        case TextStyle::Headline: return {1.0, QFont::Bold, false};
        case TextStyle::Body: return {1.0, QFont::Normal, false};
        case TextStyle::BodySemibold: return {1.0, QFont::DemiBold, false};
        case TextStyle::Caption: return {0.9, QFont::Normal, false};
        case TextStyle::CaptionMedium: return {0.9, QFont::Medium, false};
        case TextStyle::SmallCaption: return {0.8, QFont::Normal, false};
        case TextStyle::Code: return {1.55, QFont::Bold, true};
    }
    return {1.0, QFont::Normal, false};
}

// The application sheet. Every colour in it comes from the palette of the desktop's
// theme or is one of the signal colours chosen for that palette's lightness, so a
// dark theme gets light text on dark sections. Controls drawn by the sheet (which then
// draws no focus frame of its own) keep a border of the window's colour that turns to
// the focus ring colour while they have the focus, so nothing moves when it comes.
const char* sheetTemplate() {
    return R"(
QPushButton[zeluProminent="true"] {
    background-color: @accentFill; color: white; border: 2px solid @accentFill; border-radius: 6px;
    padding: 3px 12px;
}
QPushButton[zeluProminent="true"]:hover { background-color: @accentHover; border-color: @accentHover; }
QPushButton[zeluProminent="true"]:pressed { background-color: @accentPressed; border-color: @accentPressed; }
QPushButton[zeluProminent="true"]:focus { border-color: @focusOnFill; }
QPushButton[zeluProminent="true"]:disabled { background-color: @accentDisabled; border-color: @accentDisabled;
    color: @onAccentDisabled; }
QPushButton[zeluDestructive="true"] { color: @error; }
QPushButton[zeluDestructive="true"]:disabled { color: @errorDisabled; }
QPushButton[zeluLink="true"] { border: 2px solid transparent; border-radius: 5px; background: transparent;
    padding: 1px 6px; color: @accent; }
QPushButton[zeluLink="true"]:hover { background: @hover; }
QPushButton[zeluLink="true"]:focus { border-color: @focus; }
QPushButton[zeluPanelButton="true"] { text-align: left; padding: 3px 5px; border: 2px solid transparent;
    border-radius: 5px; color: @text; }
QPushButton[zeluPanelButton="true"]:hover { background: @hover; }
QPushButton[zeluPanelButton="true"]:focus { border-color: @focus; }
QPushButton[zeluPanelButton="true"]:disabled { color: @disabledText; }
QToolButton[zeluBorderless="true"] { border: 2px solid transparent; border-radius: 6px; background: transparent;
    padding: 1px; }
QToolButton[zeluBorderless="true"]:hover { background: @hover; }
QToolButton[zeluBorderless="true"]:focus { border-color: @focus; }
QWidget#fileStatusRow { border: 2px solid transparent; border-radius: 5px; }
QWidget#fileStatusRow:hover { background: @hover; }
QWidget#fileStatusRow:focus { border-color: @focus; }
QLineEdit { border: 1px solid @frame; border-radius: 6px; padding: 4px 6px; background: @base; color: @baseText; }
QLineEdit:focus { border: 2px solid @focus; padding: 3px 5px; }
QLineEdit:disabled { background: @baseDisabled; color: @disabledText; }
QGroupBox { font-weight: bold; border: 1px solid @frame; border-radius: 8px; margin-top: 1.4em;
            padding: 10px 8px 8px 8px; background: @section; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top right; padding: 0 8px; color: @text; }
QFrame[zeluDivider="true"] { color: @divider; }
*[zeluTone="secondary"] { color: @secondary; }
*[zeluTone="error"] { color: @error; }
QLabel#errorBanner { background-color: @errorBackground; }
QLabel#windowNotice { background-color: @noticeBackground; color: @text; }
QWidget#attentionBanner { background-color: @noticeBackground; }
#menuBarStatusView { background: @window; border: 1px solid @frame; }
)";
}

QString applicationSheet() {
    const QColor window = role(QPalette::Window), text = role(QPalette::WindowText), base = role(QPalette::Base);
    const bool dark = darkTheme();
    const QColor fill = uicolors::accentFill();
    const std::pair<const char*, QColor> colours[] = {
        {"@accentFill", fill},
        {"@accentHover", dark ? fill.lighter(112) : fill.darker(110)},
        {"@accentPressed", dark ? fill.lighter(125) : fill.darker(125)},
        {"@accentDisabled", mix(fill, window, 0.6)},
        {"@onAccentDisabled", mix(QColor(Qt::white), window, 0.35)},
        // The ring around a focused filled button: the window's text colour stands out
        // against the fill on both kinds of theme.
        {"@focusOnFill", text},
        {"@accent", uicolors::accent()},
        {"@focus", uicolors::focusRing()},
        {"@error", uicolors::error()},
        {"@errorDisabled", mix(uicolors::error(), window, 0.5)},
        {"@errorBackground", mix(window, uicolors::error(), dark ? 0.18 : 0.1)},
        {"@noticeBackground", mix(window, uicolors::warning(), dark ? 0.22 : 0.14)},
        {"@hover", mix(window, uicolors::accent(), dark ? 0.25 : 0.12)},
        {"@text", text},
        {"@secondary", uicolors::secondaryText()},
        {"@disabledText", mix(text, window, 0.55)},
        {"@baseText", role(QPalette::Text)},
        {"@baseDisabled", mix(base, window, 0.6)},
        {"@base", base},
        {"@window", window},
        {"@section", uicolors::sectionBackground()},
        {"@frame", uicolors::frame()},
        {"@divider", mix(text, window, 0.82)},
    };
    QString sheet = QString::fromLatin1(sheetTemplate());
    // Longer names first, so "@accent" does not eat the start of "@accentFill".
    std::vector<std::pair<QString, QString>> names;
    for (const auto& [name, colour] : colours) names.emplace_back(QString::fromLatin1(name), colour.name());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [name, value] : names) sheet.replace(name, value);
    return sheet;
}

// Follows the desktop's theme while the program runs: a new palette gets a new sheet.
class ThemeFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            const QString sheet = applicationSheet();
            if (qApp->styleSheet() != sheet) qApp->setStyleSheet(sheet);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Qt's own strings (dialog buttons, the folder chooser) in Persian like the rest of the
// program, where the system has Qt's translations installed; else they stay English.
void installQtTranslations(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Persian, QLocale::Iran), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace

QStringList preferredFontFamilies() { return {"Nazli", "Homa", "DejaVu Sans"}; }

QStringList preferredLatinFamilies() { return {"Cantarell", "Noto Sans", "Liberation Sans", "Open Sans", "Ubuntu"}; }

QStringList applicationFontFamilies(const QStringList& installed, const std::function<bool(const QString&)>& hasArabic) {
    QStringList families;
    for (const QString& family : preferredLatinFamilies()) {
        if (installed.contains(family) && !hasArabic(family)) {
            families << family;
            break;
        }
    }
    for (const QString& family : preferredFontFamilies())
        if (installed.contains(family)) families << family;
    return families;
}

void installApplicationStyle(QApplication& app) {
    app.setLayoutDirection(Qt::RightToLeft);
    QFont font = app.font();
    const QStringList families = applicationFontFamilies(QFontDatabase::families(), [](const QString& family) {
        return QFontDatabase::writingSystems(family).contains(QFontDatabase::Arabic);
    });
    if (!families.isEmpty()) font.setFamilies(families);
    // The Persian families draw small for a given point size; one step up reads like
    // the Latin text beside it.
    if (font.pointSizeF() > 0 && font.pointSizeF() < 11) font.setPointSizeF(11);
    app.setFont(font);
    app.setStyleSheet(applicationSheet());
    app.installEventFilter(new ThemeFollower(&app));
    installQtTranslations(app);
}

QFont fontFor(TextStyle style) {
    const StyleSpec look = specFor(style);
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * look.scale);
    font.setWeight(look.weight);
    if (look.monospaced) {
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setFamilies({fixed.family()});
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

void applyTextStyle(QWidget* widget, TextStyle style, Tone tone) {
    widget->setFont(fontFor(style));
    // The tone's colour comes from the application sheet, which follows the theme.
    const char* name = tone == Tone::Secondary ? "secondary" : tone == Tone::Error ? "error" : "";
    widget->setProperty(uistyle::tone, QString::fromLatin1(name));
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

QLabel* makeLabel(const QString& text, TextStyle style, Tone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    applyTextStyle(label, style, tone);
    return label;
}

void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    makeCopyable(label);
}

}  // namespace zelu
