// FileDialogFolderChooser: the folder chooser as an application-modal QFileDialog.
//
// Qt's own dialog is used (not the desktop's native one) because only it can show the
// explanatory message, which is placed under the file list.
#pragma once

#include "platform/FolderChooser.h"

class QWidget;

namespace zelu {

class FileDialogFolderChooser : public FolderChooser {
public:
    explicit FileDialogFolderChooser(QWidget* parent = nullptr) : parent_(parent) {}

    std::optional<QString> chooseFolder(const QString& title, const QString& message) override;

private:
    QWidget* parent_;
};

}  // namespace zelu
