// The pretty host name systemd keeps for the user (hostnamectl set-hostname --pretty),
// else the machine's host name.
#include "platform/HostName.h"

#include <QFile>
#include <QSysInfo>

namespace zelu {

namespace {

QString prettyHostName() {
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QStringLiteral("PRETTY_HOSTNAME="))) continue;
        QString value = line.mid(int(sizeof("PRETTY_HOSTNAME=")) - 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

}  // namespace

QString userVisibleHostName() {
    const QString pretty = prettyHostName();
    return pretty.isEmpty() ? QSysInfo::machineHostName().trimmed() : pretty;
}

}  // namespace zelu
