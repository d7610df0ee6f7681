// AttentionSection: the window's list of what needs the user's attention (conflicts with
// the places of both versions, paths a pass left out with their reasons, work a binding
// holds), newest first, shown while the list is not empty. Each entry has the ways to
// what it points at (the file, the kept version, the folder), its own action when it
// offers one, and a button that takes it off the list.
#pragma once

#include <QGroupBox>

class QVBoxLayout;

namespace zelu {

class DesktopViewModel;
struct AttentionEntry;

class AttentionSection : public QGroupBox {
    Q_OBJECT
public:
    explicit AttentionSection(DesktopViewModel& vm, QWidget* parent = nullptr);

private:
    void rebuild();
    QWidget* makeEntryRow(const AttentionEntry& entry, QWidget* parent);

    DesktopViewModel& vm_;
    QWidget* rows_ = nullptr;
};

// The line under an entry's path: scope, state and reason.
QString attentionDetailText(const AttentionEntry& entry);

}  // namespace zelu
