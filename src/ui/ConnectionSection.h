// ConnectionSection: the server address, the device name, the pairing button or the
// connected account with its commands, and the approval code while a pairing runs.
#pragma once

#include <QGroupBox>

namespace zelu {

class DesktopViewModel;

class ConnectionSection : public QGroupBox {
    Q_OBJECT
public:
    explicit ConnectionSection(DesktopViewModel& vm, QWidget* parent = nullptr);

private:
    QWidget* makeAccountRows(DesktopViewModel& vm);
    QWidget* makePairingCodeRow(DesktopViewModel& vm);
};

}  // namespace zelu
