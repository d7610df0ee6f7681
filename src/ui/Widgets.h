// Small widgets the views are made of: a switch, a coloured dot, a label that keeps to
// a number of lines, a form row with its label, and a divider. Texts are set through
// setDirectedText() or setPathText() so that Persian reads right to left and Latin runs
// and paths inside it keep their own order.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace zelu {

// True when the text holds a right-to-left letter (Persian, Arabic, Hebrew).
bool hasRightToLeftText(const QString& text);
// The text between a left-to-right isolate and its end (U+2066 … U+2069): inside a
// Persian line it keeps its own order, whatever letters it holds.
QString isolatedLeftToRight(const QString& text);
// The text as shown: in a Persian text every run of Latin words (a name, an address,
// "5 GB") is isolated as left to right, so it reads as typed and leaves the sentence
// right to left; one that opens with a Latin word also gets a leading right-to-left mark
// (U+200F). A text without right-to-left letters is left as it is.
QString directedText(const QString& text);
// The marks and isolates that steer the direction of a text's runs (U+200E, U+200F,
// U+202A…U+202E, U+2066…U+2069); they are for display only.
bool isDirectionMark(QChar c);
QString withoutDirectionMarks(QString text);
// The property in which setPathText() keeps the path as it is, without marks.
inline constexpr const char* pathProperty = "zeluPath";
// Sets the text with a reading direction that fits it, aligned to the window's start.
void setDirectedText(QLabel* label, const QString& text);
// Sets a path (or another left-to-right value) as one isolated left-to-right run in a
// line aligned like the Persian ones, so "sub/یادداشت.txt" reads as typed.
void setPathText(QLabel* label, const QString& path);

// An on/off switch in the shape of a pill; checkable, emits toggled(bool).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A filled circle of a fixed size.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(int diameter, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    QColor color_;
};

// A word-wrapping label that shows at most `maxLines` lines, ending in an ellipsis when
// the text is longer; the whole text stays available as its tool tip and fullText().
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString clampedFor(int width) const;
    void updateShownText();

    int maxLines_;
    QString fullText_;
};

QFrame* makeDivider(QWidget* parent = nullptr);

// A form row: the label at the reading start, then the content.
QWidget* makeFormRow(const QString& labelText, QWidget* content, QWidget* parent = nullptr);

// A labelled value: name at the start, value (word-wrapping) at the end.
class LabeledValue : public QWidget {
    Q_OBJECT
public:
    LabeledValue(const QString& name, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    QLabel* valueLabel() const { return value_; }

private:
    QLabel* value_;
};

}  // namespace zelu
