// MessageSection: the last error text in red; present only while there is one.
#pragma once

#include <QGroupBox>

namespace zelu {

class DesktopViewModel;

class MessageSection : public QGroupBox {
    Q_OBJECT
public:
    explicit MessageSection(DesktopViewModel& vm, QWidget* parent = nullptr);
};

}  // namespace zelu
