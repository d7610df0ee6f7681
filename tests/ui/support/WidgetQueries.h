// Small lookups for widget tests: a named child that must exist, what a label shows
// (without the invisible direction marks), whether a widget would be on screen, and a
// real mouse click.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QString>
#include <QTest>
#include <QWidget>

#include "ui/Widgets.h"

namespace zelu::uitest {

template <class T = QWidget>
T* child(const QWidget& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no widget named " << name;
    return found;
}

template <class T = QWidget>
QList<T*> children(const QWidget& root, const char* name) {
    return root.findChildren<T*>(QString::fromLatin1(name));
}

// Would be on screen when `root` is: neither it nor a parent up to root is hidden.
inline bool shown(const QWidget* widget, const QWidget& root) { return widget && widget->isVisibleTo(&root); }

inline QString textOf(const QLabel* label) {
    if (auto* clamped = qobject_cast<const ClampedLabel*>(label)) return withoutDirectionMarks(clamped->fullText());
    return withoutDirectionMarks(label->text());
}

inline void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace zelu::uitest

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
