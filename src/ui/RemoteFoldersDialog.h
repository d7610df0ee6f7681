// RemoteFoldersDialog: the tree of a binding's remote folders, loaded from its listing,
// each with a check box that says whether it is synced on this computer. Clearing a box
// leaves the folder out (after asking, when its local copy is here: the copy moves to
// the recovery area); ticking it again syncs it here again. The folders below one left
// out follow it and cannot be ticked on their own.
#pragma once

#include <QDialog>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace zelu {

class DesktopViewModel;

class RemoteFoldersDialog : public QDialog {
    Q_OBJECT
public:
    RemoteFoldersDialog(DesktopViewModel& vm, const QString& bindingID, QWidget* parent = nullptr);

private:
    void fill();
    void showStates();
    void toggled(QTreeWidgetItem* item);

    DesktopViewModel& vm_;
    QString bindingID_;
    QLabel* status_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    bool filling_ = false;
};

}  // namespace zelu
