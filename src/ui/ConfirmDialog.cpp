/*
 * Builds a warning box from the four texts of a Confirmation and turns the user's choice into a
 * bool. confirmDestructive() finds the destructive button again by its object name, so that name
 * must stay the same in both functions.
 */
#include "ui/ConfirmDialog.h"

#include <memory>

#include <QMessageBox>
#include <QPushButton>

#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/Widgets.h"

namespace zelu {

QMessageBox* makeConfirmDialog(QWidget* parent, const Confirmation& confirmation) {
    auto* box = new QMessageBox(QMessageBox::Warning, confirmation.title, directedText(confirmation.question),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("confirmDialog"));
    // Otherwise Qt guesses the format, and a name in the question that looks like markup would be
    // rendered as such.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(directedText(confirmation.detail));
    // Marked before the box takes it in, so the sheet's destructive look applies.
    auto* action = new QPushButton(confirmation.action, box);
    action->setObjectName(QStringLiteral("confirmAction"));
    action->setProperty(uistyle::destructive, true);
    box->addButton(action, QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(uitexts::confirmCancel, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

bool confirmDestructive(QWidget* parent, const Confirmation& confirmation) {
    const std::unique_ptr<QMessageBox> box(makeConfirmDialog(parent, confirmation));
    box->exec();
    // Escape counts as a click on the cancel button, so it gives false as well.
    return box->clickedButton() == box->findChild<QPushButton*>(QStringLiteral("confirmAction"));
}

}  // namespace zelu
