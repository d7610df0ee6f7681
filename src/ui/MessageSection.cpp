/*
 * Shows the view model's current error text in a selectable label and hides the whole group box,
 * title included, while that text is empty; errorMessageChanged drives both, so the text and the
 * box change together.
 */
#include "ui/MessageSection.h"

#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

MessageSection::MessageSection(DesktopViewModel& vm, QWidget* parent) : QGroupBox(uitexts::messageSection, parent) {
    setObjectName(QStringLiteral("messageSection"));
    auto* layout = new QVBoxLayout(this);
    auto* text = makeLabel(QString(), TextStyle::Body, Tone::Error, this);
    text->setObjectName(QStringLiteral("messageText"));
    makeSelectable(text);
    layout->addWidget(text);
    follow(vm, this, [this, &vm, text] {
        setDirectedText(text, vm.errorMessage());
        setVisible(!vm.errorMessage().isEmpty());
    }, &DesktopViewModel::errorMessageChanged);
}

}  // namespace zelu
