// IsolatedHome: a fresh HOME, XDG_CONFIG_HOME and XDG_DATA_HOME for one test, so the
// settings file, the autostart entry and the manifests start empty and go away after.
// The Secret Service is the session's and is not affected.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "support/WaitUntil.h"

namespace zelu::testing {

class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();

    QString path() const { return dir_.path(); }
    QString configHome() const { return dir_.path() + "/config"; }
    QString dataHome() const { return dir_.path() + "/data"; }
    // A new folder below the temporary home, created with its parents.
    QString makeFolder(const QString& relative) const;

private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldConfig_, oldData_, oldState_;
};

}  // namespace zelu::testing
