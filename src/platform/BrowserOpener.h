// BrowserOpener: shows a web page in the user's default browser. The outcome is not
// reported; a page that cannot be shown simply does not appear.
#pragma once

#include <QUrl>

namespace zelu {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;

    virtual void open(const QUrl& url) = 0;
};

}  // namespace zelu
