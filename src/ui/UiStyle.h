// UiStyle: the text styles and colours the views share, so the main window and the tray
// panel look alike. Sizes follow the application font, which installApplicationStyle()
// picks (a Latin family for Latin runs, then a family that renders Persian well) and
// sets right to left; it also loads Qt's
// own Persian strings where the system has them. Colours follow the application's
// palette, so a dark desktop theme gives a dark window, and a change of theme while the
// program runs gives a new sheet.
//
//   installApplicationStyle(app);                 // once, before any widget exists
//   auto* caption = makeLabel(text, TextStyle::Caption, Tone::Secondary);
//   button->setProperty(uistyle::prominent, true); // styled by the application sheet
#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace zelu {

enum class TextStyle { Title, Headline, Body, BodySemibold, Caption, CaptionMedium, SmallCaption, Code };
enum class Tone { Primary, Secondary, Error };

// True when the application's palette (the desktop's theme) has a dark window.
bool darkTheme();
bool darkPalette(const QPalette& palette);

// The colours the views draw with, for the application's palette as it is now: the
// signal colours in a strength that reads on its window, the others mixed from it.
namespace uicolors {
QColor accent();      // blue: links, in-sync symbols, paired dot
QColor accentFill();  // blue under white text: prominent buttons, a switch that is on
QColor warning();     // orange: conflict symbols
QColor positive();    // green: syncing dot
QColor inactive();    // grey: stopped dot
QColor error();       // red: error text and destructive buttons
QColor secondaryText();
QColor frame();              // borders of sections and fields
QColor sectionBackground();  // inside a section of the form
QColor focusRing();
}  // namespace uicolors

namespace uistyle {
// Boolean dynamic properties the application style sheet gives a look.
inline constexpr const char* prominent = "zeluProminent";
inline constexpr const char* destructive = "zeluDestructive";
inline constexpr const char* borderless = "zeluBorderless";
inline constexpr const char* link = "zeluLink";            // a flat button in the accent colour
inline constexpr const char* panelButton = "zeluPanelButton";  // a command line of the tray panel
inline constexpr const char* divider = "zeluDivider";
// A string property: "secondary" or "error" colours the text (applyTextStyle sets it).
inline constexpr const char* tone = "zeluTone";
}  // namespace uistyle

// The families tried in order for Persian; the first installed one draws the Persian text.
QStringList preferredFontFamilies();
// Latin families of the usual desktops, tried in order for the Latin runs (names,
// addresses, figures), which a Persian family draws with Latin letters of its own.
QStringList preferredLatinFamilies();

// The application font's families, in the order Qt tries them for each character: the
// first preferred Latin family that is installed and has no Arabic script (one that has
// would draw the Persian too), then the installed Persian families. `hasArabic` tells
// whether a family covers the Arabic script.
QStringList applicationFontFamilies(const QStringList& installed, const std::function<bool(const QString&)>& hasArabic);
void installApplicationStyle(QApplication& app);

QFont fontFor(TextStyle style);
void applyTextStyle(QWidget* widget, TextStyle style, Tone tone = Tone::Primary);

// A word-wrapping label in the given style, aligned to the reading direction's start.
QLabel* makeLabel(const QString& text, TextStyle style, Tone tone = Tone::Primary, QWidget* parent = nullptr);
// Lets the user select and copy the label's text with the mouse and the keyboard; what
// is copied is the text without its direction marks (see CleanCopy.h).
void makeSelectable(QLabel* label);

}  // namespace zelu
