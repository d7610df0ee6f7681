// ConfirmDialog: asks before a step that cannot simply be undone (removing a binding,
// disconnecting the device). The question names what it is about; the button that
// does it is marked destructive and is never the default, so Return, Enter and Escape
// on a dialog just opened all leave things as they were.
//
//   if (confirmDestructive(this, {.title = ..., .question = ..., .detail = ..., .action = ...})) vm.disconnect();
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace zelu {

struct Confirmation {
    QString title;
    QString question;  // names the binding or the account
    QString detail;    // what happens and what stays
    QString action;    // the destructive button's text
};

// The dialog, not yet shown; its object name is "confirmDialog" and the destructive
// button's "confirmAction".
QMessageBox* makeConfirmDialog(QWidget* parent, const Confirmation& confirmation);

// Shows the dialog modally; true only when the user chose the destructive button.
bool confirmDestructive(QWidget* parent, const Confirmation& confirmation);

}  // namespace zelu
