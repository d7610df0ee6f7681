// MenuBarStatusView: the small panel the tray icon opens, a view of the one controller.
// The state, the status line, the last result and the way to the attention list, the
// first bindings with how each is doing and the way to its folder, then sync now, start
// or stop, open the main window, and quit.
//
//   MenuBarStatusView panel(vm);
//   connect(&panel, &MenuBarStatusView::quitRequested, qApp, &QCoreApplication::quit);
//   panel.showBeside(trayIconRect);
#pragma once

#include <QRect>
#include <QWidget>

class QVBoxLayout;

namespace zelu {

class DesktopViewModel;
struct SyncFolderConfig;

class MenuBarStatusView : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarStatusView(DesktopViewModel& vm, QWidget* parent = nullptr);

    // Opens the panel next to `anchor` (the tray icon, in screen coordinates), kept
    // inside the screen; an empty anchor puts it at the mouse pointer.
    void showBeside(const QRect& anchor);

signals:
    void quitRequested();
    // The user asked for the attention list (the panel is closed by then).
    void attentionRequested();

protected:
    // Return and Enter press the focused command; Escape closes the panel (as a popup).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildBindings();
    QWidget* makeBindingLine(const SyncFolderConfig& binding, QWidget* parent);

    DesktopViewModel& vm_;
    QVBoxLayout* bindingsLayout_ = nullptr;
    QWidget* bindings_ = nullptr;
};

// Where a panel of `size` goes beside `anchor` within `screen`: below the anchor when
// there is room (a panel at the top), else above it; aligned with its end edge.
QPoint panelPosition(const QRect& anchor, const QSize& size, const QRect& screen);

}  // namespace zelu
