// ContentView: the main window, a view of the one controller. A header with the state,
// while there is an error a banner with it, the form of sections (connection, folders,
// sync status, file status, settings and, while there is an error, the message), and a
// footer.
//
//   ContentView window(vm);
//   window.show();          // the first appearance refreshes the shares and may start sync
//   window.bringForward();  // what the controller's openMainWindow() does
//
// It keeps no state of its own beyond the note set with setNotice().
#pragma once

#include <QScrollArea>
#include <QWidget>

class QLabel;

namespace zelu {

class DesktopViewModel;

class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(DesktopViewModel& vm, QWidget* parent = nullptr);

    // Shows, restores and raises the window and gives it the focus.
    void bringForward();
    // A note of the application about the window itself (shown under the header).
    void setNotice(const QString& text);
    // Brings the window forward with the attention list in view.
    void showAttention();

    // Sizes the window for a screen whose free area is `available` and a window frame
    // (title bar) of `frame`: at least 760 × 760 where that fits, else as large as fits,
    // with the form scrolling inside. Showing the window does this for its own screen.
    void fitTo(const QRect& available, const QMargins& frame);

protected:
    void showEvent(QShowEvent* event) override;
    // Tab follows the order the controls are seen in; Return and Enter press the focused
    // button; Escape closes the window while the tray keeps the program.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitToScreen();
    QWidget* makeHeader();
    QWidget* makeErrorBanner();
    QWidget* makeAttentionBanner();
    QWidget* makeForm();
    QWidget* makeFooter();

    DesktopViewModel& vm_;
    QLabel* notice_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* attention_ = nullptr;
    bool appeared_ = false;
    bool followsScreen_ = false;
};

// The least size of the window's content on a screen with `available` free and a frame
// of `frame`: `wanted`, or what fits of it.
QSize fittedMinimum(const QSize& wanted, const QRect& available, const QMargins& frame);

// The scroll area of the form: it keeps its position when the focused control goes
// away, and follows the focus only when the user moves it.
class FormScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override;
};

}  // namespace zelu
