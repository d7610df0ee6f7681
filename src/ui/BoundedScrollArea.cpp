#include "ui/BoundedScrollArea.h"

#include <algorithm>

#include <QEvent>
#include <QScrollBar>

namespace zelu {

BoundedScrollArea::BoundedScrollArea(int maxHeight, QWidget* parent) : QScrollArea(parent), maxHeight_(maxHeight) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);  // the rows' controls take the focus, not the area
    // The section's own background shows through, as for the rest of the form.
    viewport()->setAutoFillBackground(false);
}

void BoundedScrollArea::setContent(QWidget* content) {
    if (QWidget* old = takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    setWidget(content);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    updateGeometry();
}

int BoundedScrollArea::contentHeight() const {
    const QWidget* content = widget();
    if (!content) return 0;
    const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
}

QSize BoundedScrollArea::sizeHint() const {
    const QSize base = QScrollArea::sizeHint();
    return {base.width(), std::min(contentHeight(), maxHeight_) + 2 * frameWidth()};
}

QSize BoundedScrollArea::minimumSizeHint() const { return {QScrollArea::minimumSizeHint().width(), sizeHint().height()}; }

bool BoundedScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // The content grew or shrank (a row's state line took another line): so does the area.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void BoundedScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateGeometry();  // the content's height follows the width
}

}  // namespace zelu
