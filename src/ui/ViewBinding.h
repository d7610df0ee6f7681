// ViewBinding: the few ways a view ties a widget to the controller, so that the widget
// never keeps a value of its own.
//
//   follow(vm, label, [&] { label->setText(vm.status()); }, &DesktopViewModel::statusChanged);
//   bindTextField(field, vm, [&] { return vm.serverURL(); },
//                 [&](const QString& t) { vm.setServerURL(t); }, &DesktopViewModel::serverURLChanged);
//
// follow() runs `refresh` at once and again after every listed notification; the
// connection ends with `context`.
#pragma once

#include <functional>

#include <QLineEdit>
#include <QObject>
#include <QString>

#include "app/DesktopViewModel.h"

namespace zelu {

template <class... Signal>
void follow(DesktopViewModel& vm, QObject* context, std::function<void()> refresh, Signal... signal) {
    (QObject::connect(&vm, signal, context, refresh), ...);
    refresh();
}

// Typing writes the controller property; a change of the property (for example trimming
// by saveServer) shows in the field without moving the cursor when nothing changed.
template <class Signal>
void bindTextField(QLineEdit* field, DesktopViewModel& vm, std::function<QString()> read,
                   std::function<void(const QString&)> write, Signal changed) {
    QObject::connect(field, &QLineEdit::textEdited, field, [write](const QString& text) { write(text); });
    follow(vm, field, [field, read] {
        const QString value = read();
        if (field->text() != value) field->setText(value);
    }, changed);
}

}  // namespace zelu
