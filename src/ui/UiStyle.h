// UiStyle: the text styles and colours the views share, so the main window and the tray
// panel look alike. Sizes follow the application font, which installApplicationStyle()
// picks (a family that renders Persian well) and sets right to left; it also loads Qt's
// own Persian strings where the system has them.
//
//   installApplicationStyle(app);                 // once, before any widget exists
//   auto* caption = makeLabel(text, TextStyle::Caption, Tone::Secondary);
//   button->setProperty(uistyle::prominent, true); // styled by the application sheet
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QApplication;
class QWidget;

namespace zelu {

enum class TextStyle { Title, Headline, Body, BodySemibold, Caption, CaptionMedium, SmallCaption, Code };
enum class Tone { Primary, Secondary, Error };

namespace uicolors {
QColor accent();     // blue: links, in-sync symbols, paired dot
QColor warning();    // orange: conflict symbols
QColor positive();   // green: syncing dot
QColor inactive();   // grey: stopped dot
QColor error();      // red: error text and destructive buttons
QColor secondaryText();
}  // namespace uicolors

namespace uistyle {
// Boolean dynamic properties the application style sheet gives a look.
inline constexpr const char* prominent = "zeluProminent";
inline constexpr const char* destructive = "zeluDestructive";
inline constexpr const char* borderless = "zeluBorderless";
}  // namespace uistyle

// The families tried in order; the first installed one becomes the application font.
QStringList preferredFontFamilies();
void installApplicationStyle(QApplication& app);

QFont fontFor(TextStyle style);
void applyTextStyle(QWidget* widget, TextStyle style, Tone tone = Tone::Primary);

// A word-wrapping label in the given style, aligned to the reading direction's start.
QLabel* makeLabel(const QString& text, TextStyle style, Tone tone = Tone::Primary, QWidget* parent = nullptr);
// Lets the user select and copy the label's text with the mouse and the keyboard.
void makeSelectable(QLabel* label);

}  // namespace zelu
