/*
 * Passes the URL to QDesktopServices and discards its success result.
 */
#include "platform/linux/DesktopServicesBrowserOpener.h"

#include <QDesktopServices>

namespace zelu {

void DesktopServicesBrowserOpener::open(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace zelu
