// DesktopServicesBrowserOpener: opens pages with the desktop's URL handler
// (QDesktopServices, which needs a QGuiApplication; without one nothing opens).
#pragma once

#include "platform/BrowserOpener.h"

namespace zelu {

class DesktopServicesBrowserOpener : public BrowserOpener {
public:
    void open(const QUrl& url) override;
};

}  // namespace zelu
