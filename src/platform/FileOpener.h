// FileOpener: shows a local file in the application the desktop chooses for it, or a
// folder in the file manager. The outcome is not reported; an item that cannot be
// shown simply does not appear.
#pragma once

#include <QString>

namespace zelu {

class FileOpener {
public:
    virtual ~FileOpener() = default;

    virtual void open(const QString& localPath) = 0;
};

}  // namespace zelu
