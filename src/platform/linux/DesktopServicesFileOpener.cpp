/*
 * Converts the local path to a file: URL before handing it to QDesktopServices.
 */
#include "platform/linux/DesktopServicesFileOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace zelu {

void DesktopServicesFileOpener::open(const QString& localPath) { QDesktopServices::openUrl(QUrl::fromLocalFile(localPath)); }

}  // namespace zelu
