#include "ui/Widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <utility>
#include <vector>

#include "ui/UiStyle.h"

namespace zelu {

namespace {

const QChar rightToLeftMark(0x200F);
const QChar leftToRightIsolate(0x2066);
const QChar popDirectionalIsolate(0x2069);

bool isRightToLeft(QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; }

struct Word {
    qsizetype start, end;  // [start, end) in the text
    bool rightToLeft = false, latin = false, digits = false;
};

std::vector<Word> wordsOf(const QString& text) {
    std::vector<Word> words;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        Word w{i, i};
        for (; w.end < text.size() && !text.at(w.end).isSpace(); ++w.end) {
            const QChar c = text.at(w.end);
            w.rightToLeft |= isRightToLeft(c);
            w.latin |= c.direction() == QChar::DirL;
            w.digits |= c.isDigit();
        }
        words.push_back(w);
        i = w.end;
    }
    return words;
}

// Punctuation that belongs to the sentence around a run, not to the run.
bool sentencePunctuation(QChar c) { return QStringLiteral(":;,.!?،؛").contains(c); }

// The runs to isolate: consecutive words without right-to-left letters, from the first
// word with a Latin letter (or the number just before it, as in "5 GB") to the last one
// and the numbers right after it ("HTTP 503").
std::vector<std::pair<qsizetype, qsizetype>> latinRuns(const QString& text) {
    const std::vector<Word> words = wordsOf(text);
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    for (std::size_t i = 0; i < words.size();) {
        if (words[i].rightToLeft) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < words.size() && !words[end].rightToLeft) ++end;
        std::size_t first = i, last = end;
        while (first < end && !words[first].latin) ++first;
        while (last > first && !words[last - 1].latin) --last;
        if (first < last) {
            if (first > i && words[first - 1].digits && !words[first - 1].latin) --first;
            while (last < end && words[last].digits) ++last;  // "HTTP 503", "v 2"
            qsizetype stop = words[last - 1].end;
            while (stop > words[first].start + 1 && sentencePunctuation(text.at(stop - 1))) --stop;
            runs.emplace_back(words[first].start, stop);
        }
        i = end;
    }
    return runs;
}

}  // namespace

bool hasRightToLeftText(const QString& text) {
    for (const QChar c : text)
        if (isRightToLeft(c)) return true;
    return false;
}

QString isolatedLeftToRight(const QString& text) { return leftToRightIsolate + text + popDirectionalIsolate; }

namespace {
QString isolateLatinRuns(const QString& text) {
    QString shown;
    qsizetype from = 0;
    for (const auto& [start, end] : latinRuns(text)) {
        shown += text.mid(from, start - from) + isolatedLeftToRight(text.mid(start, end - start));
        from = end;
    }
    return shown + text.mid(from);
}
}  // namespace

QString directedText(const QString& text) {
    if (!hasRightToLeftText(text)) return text;
    // Isolates the text already has (a path put in by its composer) stay as they are.
    QString shown;
    qsizetype from = 0;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar::Direction d = text.at(i).direction();
        const bool opens = d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI;
        if (opens && depth++ == 0) {
            shown += isolateLatinRuns(text.mid(from, i - from));
            from = i;
        } else if (d == QChar::DirPDI && depth > 0 && --depth == 0) {
            shown += text.mid(from, i + 1 - from);
            from = i + 1;
        }
    }
    shown += depth > 0 ? text.mid(from) : isolateLatinRuns(text.mid(from));
    // Qt's plain labels may still take the paragraph's direction from the first strong
    // letter inside an isolate; a Persian text that opens with a Latin word then gets a
    // right-to-left mark in front.
    for (const QChar c : text) {
        if (isRightToLeft(c)) return shown;
        if (c.direction() == QChar::DirL) return rightToLeftMark + shown;
    }
    return shown;
}

bool isDirectionMark(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString withoutDirectionMarks(QString text) {
    text.removeIf(isDirectionMark);
    return text;
}

namespace {
void setAlignedText(QLabel* label, const QString& text, Qt::LayoutDirection direction) {
    // The alignment is absolute so every label lines up with the window's reading start
    // whichever direction its own text has.
    label->setLayoutDirection(direction);
    const Qt::Alignment start = QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(Qt::AlignAbsolute | start | (label->alignment() & Qt::AlignVertical_Mask));
    if (auto* clamped = qobject_cast<ClampedLabel*>(label))
        clamped->setFullText(text);
    else
        label->setText(text);
}
}  // namespace

void setDirectedText(QLabel* label, const QString& rawText) {
    const QString text = directedText(rawText);
    setAlignedText(label, text, hasRightToLeftText(text) ? Qt::RightToLeft : Qt::LeftToRight);
}

void setPathText(QLabel* label, const QString& path) {
    label->setProperty(pathProperty, path);
    setAlignedText(label, path.isEmpty() ? path : isolatedLeftToRight(path), QApplication::layoutDirection());
}

// ---- ToggleSwitch

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const { return {42, 26}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Room around the track for the focus ring.
    const QRectF track = QRectF(rect()).adjusted(4, 5, -4, -5);
    const QColor window = palette().color(QPalette::Window), text = palette().color(QPalette::WindowText);
    QColor off = QColor::fromRgbF((window.redF() + text.redF()) / 2, (window.greenF() + text.greenF()) / 2,
                                  (window.blueF() + text.blueF()) / 2);
    QColor fill = isChecked() ? uicolors::accentFill() : off;
    if (!isEnabled()) fill.setAlphaF(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob rests at the reading end when on, as switches do in this direction.
    const qreal knob = track.height() - 4;
    const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const qreal x = atRight ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        // The ring in the window's text colour stands out from both the track and the window.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(uicolors::focusRing(), 2));
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

// ---- StatusDot

StatusDot::StatusDot(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

QSize StatusDot::sizeHint() const { return {diameter_, diameter_}; }

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    const QRectF r((width() - diameter_) / 2.0, (height() - diameter_) / 2.0, diameter_, diameter_);
    p.drawEllipse(r);
}

// ---- ClampedLabel

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines) {
    setWordWrap(maxLines > 1);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ClampedLabel::setFullText(const QString& text) {
    if (fullText_ == text && !this->text().isEmpty()) return;
    fullText_ = text;
    // Tool tips guess rich text from the content; a name from the service that looks
    // like markup must show as the characters it is, so the tip is always escaped.
    setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>"));
    updateShownText();
}

QString ClampedLabel::clampedFor(int width) const {
    if (width <= 0 || fullText_.isEmpty()) return fullText_;
    const QFontMetrics metrics(font());
    if (maxLines_ <= 1) return metrics.elidedText(fullText_, Qt::ElideRight, width);
    QTextLayout layout(fullText_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    int lastStart = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines == maxLines_ - 1) lastStart = line.textStart();
        ++lines;
    }
    layout.endLayout();
    if (lines <= maxLines_) return fullText_;
    // Keep the first lines as they wrap and end the last one with an ellipsis.
    return fullText_.left(lastStart) + metrics.elidedText(fullText_.mid(lastStart), Qt::ElideRight, width);
}

void ClampedLabel::updateShownText() {
    const QString shown = clampedFor(contentsRect().width());
    if (text() != shown) setText(shown);
}

int ClampedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const int natural = QLabel::heightForWidth(width);
    const int limit = maxLines_ * metrics.lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
    if (natural < 0) return std::min(limit, metrics.lineSpacing() * maxLines_);
    return std::min(natural, limit);
}

QSize ClampedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, metrics.lineSpacing()};
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateShownText();
}

// ---- layout helpers

QFrame* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setProperty(uistyle::divider, true);
    line->setFixedHeight(1);
    return line;
}

QWidget* makeFormRow(const QString& labelText, QWidget* content, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* label = makeLabel(QString(), TextStyle::Body, Tone::Primary, row);
    label->setWordWrap(false);
    setDirectedText(label, labelText);
    label->setBuddy(content);
    layout->addWidget(label);
    layout->addWidget(content, 1);
    return row;
}

LabeledValue::LabeledValue(const QString& name, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto* nameLabel = makeLabel(QString(), TextStyle::Body, Tone::Primary, this);
    nameLabel->setWordWrap(false);
    setDirectedText(nameLabel, name);
    nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    value_ = makeLabel(QString(), TextStyle::Body, Tone::Secondary, this);
    value_->setObjectName(QStringLiteral("value"));
    makeSelectable(value_);
    layout->addWidget(nameLabel, 0, Qt::AlignTop);
    layout->addWidget(value_, 1);
}

void LabeledValue::setValue(const QString& value) {
    setDirectedText(value_, value);
    // The value sits at the far end of the row, as in a settings form.
    const Qt::Alignment end = QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight;
    value_->setAlignment(Qt::AlignAbsolute | end | Qt::AlignVCenter);
}

QString LabeledValue::value() const { return value_->text(); }

}  // namespace zelu
