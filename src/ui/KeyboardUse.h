// KeyboardUse: what a window does for the user who works it from the keyboard. Tab and
// Shift+Tab move through the controls in the order they are seen (top to bottom, and
// along a row in the reading direction, right to left here), whatever order the
// controls were made in; Return and Enter press the focused button or switch, as Space
// does.
//
//   bool focusNextPrevChild(bool next) override { return moveFocusInSeenOrder(this, next); }
//   void keyPressEvent(QKeyEvent* e) override { if (!pressFocusedButton(this, e)) QWidget::keyPressEvent(e); }
#pragma once

#include <vector>

class QKeyEvent;
class QWidget;

namespace zelu {

// The controls of `root` that Tab can reach now, in the order they are seen. Controls in
// a scrolled area count where they are in the whole form, not where it is scrolled to.
std::vector<QWidget*> controlsInSeenOrder(QWidget* root);

// Moves the focus to the next (or previous) control in that order, from the focused one
// or, when the focused control has just gone (hidden or disabled), from where it was.
// False when `root` has no control to move to.
bool moveFocusInSeenOrder(QWidget* root, bool next);

// For Return and Enter on a focused, enabled button inside `root`: presses it. True when
// the key was used.
bool pressFocusedButton(QWidget* root, QKeyEvent* event);

}  // namespace zelu
