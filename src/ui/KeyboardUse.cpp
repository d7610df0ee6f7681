/*
 * Derives the Tab order from where controls are placed and moves the focus along it.
 * placedControls() gathers the candidates with their positions, and inSeenOrder() sorts them from
 * top to bottom, cuts them into rows and sorts each row in the reading direction. The order is
 * worked out afresh on each call, so rows that are rebuilt at run time need no upkeep.
 */
#include "ui/KeyboardUse.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWidget>

namespace zelu {

namespace {

bool reachableByTab(const QWidget* w, const QWidget* root) {
    // isVisibleTo() also holds before the root itself is shown. A widget with a focus proxy is
    // passed over because the focus would go to the proxy, which counts as a control by itself.
    return w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Where the widget is in `root` with every scrolled area between them at its start.
QRect placeInWhole(const QWidget* w, const QWidget* root) {
    // mapTo() gives the scrolled position, so the scroll value is added back: a control 500 down
    // its form, scrolled by 200, maps to 300 and returns to 500.
    QPoint at = w->mapTo(root, QPoint(0, 0));
    for (const QWidget* up = w->parentWidget(); up && up != root; up = up->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(up)) at.ry() += area->verticalScrollBar()->value();
    return {at, w->size()};
}

// Two controls share a row when they overlap by at least half the lower one's height.
bool sameRow(const QRect& a, const QRect& b) {
    // QRect's bottom() is the last row inside, hence the + 1. Two controls 20 high with tops at 10
    // and 18 overlap by 12, and 24 >= 20 puts them in one row; with tops at 10 and 22 the overlap
    // is 8, and 16 is too little.
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    return overlap * 2 >= std::min(a.height(), b.height());
}

struct Placed {
    QWidget* widget;
    QRect place;
};

std::vector<QWidget*> inSeenOrder(std::vector<Placed> placed, Qt::LayoutDirection direction) {
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.place.top() < b.place.top();
    });
    std::vector<QWidget*> order;
    // Each control is compared with the first of its row, not with its neighbour, so a staircase
    // of slightly lower controls cannot run together into one row.
    for (std::size_t start = 0; start < placed.size();) {
        std::size_t end = start + 1;
        while (end < placed.size() && sameRow(placed[start].place, placed[end].place)) ++end;
        std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(start),
                         placed.begin() + static_cast<std::ptrdiff_t>(end),
                         [direction](const Placed& a, const Placed& b) {
                             return direction == Qt::RightToLeft ? a.place.right() > b.place.right()
                                                                 : a.place.left() < b.place.left();
                         });
        for (std::size_t i = start; i < end; ++i) order.push_back(placed[i].widget);
        start = end;
    }
    return order;
}

std::vector<Placed> placedControls(QWidget* root, QWidget* alsoThis) {
    std::vector<Placed> placed;
    // findChildren() also returns the contents of child dialogs and popups; the window check
    // leaves those out.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->window() == root->window() && (w == alsoThis || reachableByTab(w, root)))
            placed.push_back({w, placeInWhole(w, root)});
    return placed;
}

}  // namespace

std::vector<QWidget*> controlsInSeenOrder(QWidget* root) {
    return inSeenOrder(placedControls(root, nullptr), root->layoutDirection());
}

bool moveFocusInSeenOrder(QWidget* root, bool next) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && !root->isAncestorOf(focused)) focused = nullptr;
    // The focused control takes its place in the order even when it can no longer have
    // the focus, so the move starts from where the user was.
    const std::vector<QWidget*> order = inSeenOrder(placedControls(root, focused), root->layoutDirection());
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    // With no focus to start from, -1 makes the first step forward land on 0, and count makes the
    // first step back land on the last control.
    const std::ptrdiff_t from = focused ? std::find(order.begin(), order.end(), focused) - order.begin()
                                        : (next ? -1 : count);
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        // Wraps at both ends. % can be negative, so count is added: one step back from 0 among 5
        // gives -1, then 4. An empty order never gets here, as the loop does not run for a count
        // of 0.
        const std::ptrdiff_t i = ((from + (next ? step : -step)) % count + count) % count;
        QWidget* candidate = order[static_cast<std::size_t>(i)];
        if (candidate == focused || !reachableByTab(candidate, root)) continue;
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

bool pressFocusedButton(QWidget* root, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    // The keypad's Enter carries KeypadModifier, so that one is let through; with Shift, Ctrl or
    // another modifier the key is left to the caller.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!button || !root->isAncestorOf(button) || !button->isEnabled()) return false;
    button->click();
    return true;
}

}  // namespace zelu
