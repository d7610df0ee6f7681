/*
 * Points four environment variables into a temporary folder and puts the old values back on
 * destruction. The environment belongs to the whole process, so overlapping instances have to end
 * in the reverse order of their creation.
 */
#include "support/IsolatedHome.h"

#include <QDir>

namespace zelu::testing {

IsolatedHome::IsolatedHome()
    : oldHome_(qgetenv("HOME")),
      oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      oldData_(qgetenv("XDG_DATA_HOME")),
      oldState_(qgetenv("XDG_STATE_HOME")) {
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_STATE_HOME", (dir_.path() + "/state").toUtf8());
}

IsolatedHome::~IsolatedHome() {
    auto restore = [](const char* name, const QByteArray& value) {
        // A null value means the variable was not set before, so it is removed again rather than
        // left behind as an empty one.
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    };
    restore("HOME", oldHome_);
    restore("XDG_CONFIG_HOME", oldConfig_);
    restore("XDG_DATA_HOME", oldData_);
    restore("XDG_STATE_HOME", oldState_);
}

QString IsolatedHome::makeFolder(const QString& relative) const {
    const QString full = dir_.path() + "/" + relative;
    QDir().mkpath(full);
    return full;
}

}  // namespace zelu::testing
