// BoundedScrollArea: a scroll area as tall as what it holds, up to a limit; beyond it
// the content scrolls inside, so a long list (thirty bindings) takes a fixed stretch of
// the form and what comes after it stays a short way down.
#pragma once

#include <QScrollArea>

namespace zelu {

class BoundedScrollArea : public QScrollArea {
    Q_OBJECT
public:
    BoundedScrollArea(int maxHeight, QWidget* parent = nullptr);

    // Replaces the content (the old one is deleted later, as it may be in the middle of
    // handling an event) and fits the height to the new one.
    void setContent(QWidget* content);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight() const;

    int maxHeight_;
};

}  // namespace zelu
