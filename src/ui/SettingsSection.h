// SettingsSection: the launch-at-login switch and the note about the tray item.
#pragma once

#include <QGroupBox>

namespace zelu {

class DesktopViewModel;

class SettingsSection : public QGroupBox {
    Q_OBJECT
public:
    explicit SettingsSection(DesktopViewModel& vm, QWidget* parent = nullptr);
};

}  // namespace zelu
