// SyncStatusSection: the status line, the transfer in flight, the last run and its
// result, and the start, sync-now and stop buttons.
#pragma once

#include <QGroupBox>

namespace zelu {

class DesktopViewModel;

class SyncStatusSection : public QGroupBox {
    Q_OBJECT
public:
    explicit SyncStatusSection(DesktopViewModel& vm, QWidget* parent = nullptr);
};

// Paired with at least one enabled binding: what sync needs to start.
bool isReady(const DesktopViewModel& vm);

}  // namespace zelu
