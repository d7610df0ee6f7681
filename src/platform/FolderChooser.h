// FolderChooser: the modal dialog in which the user picks one local folder.
//
// Folders only (no files), creating new folders allowed, one selection. Returns the
// chosen absolute path, or nothing when the user cancels.
#pragma once

#include <optional>

#include <QString>

namespace zelu {

class FolderChooser {
public:
    virtual ~FolderChooser() = default;

    virtual std::optional<QString> chooseFolder(const QString& title, const QString& message) = 0;
};

}  // namespace zelu
