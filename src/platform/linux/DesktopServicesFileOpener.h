// DesktopServicesFileOpener: opens local files and folders with the desktop's handler
// for them (QDesktopServices, which needs a QGuiApplication; without one nothing opens).
#pragma once

#include "platform/FileOpener.h"

namespace zelu {

class DesktopServicesFileOpener : public FileOpener {
public:
    void open(const QString& localPath) override;
};

}  // namespace zelu
