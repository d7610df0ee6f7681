/*
 * Builds the launch-at-login row and the hint below it, and keeps the switch and the view model in
 * step. The show lambda carries the state from the view model to the switch; the toggled handler
 * carries the user's choice the other way, then runs show.
 */
#include "ui/SettingsSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

SettingsSection::SettingsSection(DesktopViewModel& vm, QWidget* parent) : QGroupBox(settingsSection, parent) {
    setObjectName(QStringLiteral("settingsSection"));
    auto* layout = new QVBoxLayout(this);

    auto* row = new QHBoxLayout();
    auto* label = makeLabel(QString(), TextStyle::Body, Tone::Primary, this);
    setDirectedText(label, launchAtLogin);
    auto* toggle = new ToggleSwitch(this);
    toggle->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    // The visible text belongs to a separate label, so the switch needs a name of its own for
    // screen readers.
    toggle->setAccessibleName(launchAtLogin);
    label->setBuddy(toggle);
    row->addWidget(label, 1);
    row->addWidget(toggle);
    layout->addLayout(row);

    auto show = [&vm, toggle] {
        // Without the blocker, setChecked would emit toggled and send the displayed state back as
        // a new request.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(vm.launchAtLogin());
    };
    follow(vm, toggle, show, &DesktopViewModel::launchAtLoginChanged);
    // The switch then shows what the system made of the request, which may differ from it.
    connect(toggle, &ToggleSwitch::toggled, &vm, [&vm, show](bool on) {
        vm.setLaunchAtLogin(on);
        show();
    });

    auto* hint = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, this);
    setDirectedText(hint, menuBarHint);
    layout->addWidget(hint);
}

}  // namespace zelu
