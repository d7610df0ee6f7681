// FoldersSection: the target picker and remote path for the next folder, the add button
// with the number of bindings and, under it, the refusal of a chosen folder; one row per
// binding with its switch, its remove button, how it is doing, the ways to its folder
// and its recovery folder, the tree of its remote folders (RemoteFoldersDialog), and,
// when the binding waits for the user (BindingAttention.h), what it waits for and the
// button that settles it. The rows scroll inside a stretch of their own when there are
// many.
#pragma once

#include <QGroupBox>

#include "service/WireRecords.h"

class QComboBox;
class QVBoxLayout;

namespace zelu {

class BoundedScrollArea;
class DesktopViewModel;
struct BindingAttention;
struct SyncFolderConfig;

class FoldersSection : public QGroupBox {
    Q_OBJECT
public:
    explicit FoldersSection(DesktopViewModel& vm, QWidget* parent = nullptr);

private:
    QWidget* makeTargetPicker();
    void refillTargets();
    void rebuildBindingRows();
    QWidget* makeBindingRow(const SyncFolderConfig& binding, QWidget* parent);
    void addAttention(QVBoxLayout* column, const QString& id, const BindingAttention& attention, QWidget* row);

    DesktopViewModel& vm_;
    QComboBox* targets_ = nullptr;
    BoundedScrollArea* rowsArea_ = nullptr;
    QWidget* rows_ = nullptr;
};

// The picker's text for one share: name, " — ", owner, " · ", permission label.
QString shareOptionText(const DesktopShare& share);

}  // namespace zelu
