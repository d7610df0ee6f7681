#include "ui/UiStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPalette>
#include <QWidget>

namespace zelu {

namespace uicolors {
QColor accent() { return QColor(0x1a, 0x73, 0xe8); }
QColor warning() { return QColor(0xf2, 0x8c, 0x00); }
QColor positive() { return QColor(0x2e, 0xa0, 0x43); }
QColor inactive() { return QColor(0x9a, 0x9a, 0x9a); }
QColor error() { return QColor(0xd9, 0x30, 0x25); }
QColor secondaryText() { return QColor(0x6e, 0x6e, 0x73); }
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

const char* styleSheet() {
    return R"(
QPushButton[zeluProminent="true"] {
    background-color: #1a73e8; color: white; border: none; border-radius: 6px; padding: 5px 14px;
}
QPushButton[zeluProminent="true"]:hover { background-color: #1765cc; }
QPushButton[zeluProminent="true"]:pressed { background-color: #1558b0; }
QPushButton[zeluProminent="true"]:disabled { background-color: #a8c7f0; color: #f4f7fc; }
QPushButton[zeluDestructive="true"] { color: #d93025; }
QPushButton[zeluDestructive="true"]:disabled { color: #e8a39d; }
QToolButton[zeluBorderless="true"] { border: none; background: transparent; padding: 2px; }
QLineEdit { border: 1px solid #c4c4c8; border-radius: 6px; padding: 4px 6px; background: white; }
QLineEdit:disabled { background: #f0f0f2; color: #9a9a9a; }
QGroupBox { font-weight: bold; border: 1px solid #dcdce0; border-radius: 8px; margin-top: 1.4em;
            padding: 10px 8px 8px 8px; background: #fbfbfd; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top right; padding: 0 8px; color: #3a3a3c; }
)";
}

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

void installApplicationStyle(QApplication& app) {
    app.setLayoutDirection(Qt::RightToLeft);
    QFont font = app.font();
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString& family : preferredFontFamilies())
        if (installed.contains(family)) families << family;
    if (!families.isEmpty()) font.setFamilies(families);
    // The Persian families draw small for a given point size; one step up reads like
    // the Latin text beside it.
    if (font.pointSizeF() > 0 && font.pointSizeF() < 11) font.setPointSizeF(11);
    app.setFont(font);
    app.setStyleSheet(styleSheet());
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
    QPalette palette = widget->palette();
    switch (tone) {
        case Tone::Primary: break;
        case Tone::Secondary: palette.setColor(QPalette::WindowText, uicolors::secondaryText()); break;
        case Tone::Error: palette.setColor(QPalette::WindowText, uicolors::error()); break;
    }
    widget->setPalette(palette);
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
}

}  // namespace zelu
