#include "platform/linux/XdgAutostartLoginItem.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zelu {

namespace {

std::runtime_error failure(const QString& description) { return std::runtime_error(description.toStdString()); }

QString entryText(const QString& exec) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=ZELU Desktop\n"
                          "Exec=%1\n"
                          "Icon=zelu-desktop\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QString executable)
    : entryPath_(std::move(entryPath)), executable_(std::move(executable)) {}

QString XdgAutostartLoginItem::defaultEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/zelu-desktop.desktop");
}

LoginItem::Status XdgAutostartLoginItem::status() const {
    QFile file(entryPath_);
    if (!QFileInfo(entryPath_).isFile() || !file.open(QIODevice::ReadOnly)) return Status::NotRegistered;
    return desktopEntryIsHidden(QString::fromUtf8(file.readAll())) ? Status::NotRegistered : Status::Enabled;
}

void XdgAutostartLoginItem::registerItem() {
    const QString folder = QFileInfo(entryPath_).absolutePath();
    if (!QDir().mkpath(folder)) throw failure(QStringLiteral("Cannot create the folder %1").arg(folder));
    const QString program = executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly)) throw failure(file.errorString());
    file.write(entryText(desktopEntryExec(program)).toUtf8());
    if (!file.commit()) throw failure(file.errorString());
}

void XdgAutostartLoginItem::unregisterItem() {
    QFile file(entryPath_);
    if (!file.exists()) return;
    if (!file.remove()) throw failure(file.errorString());
}

QString desktopEntryExec(const QString& program) {
    // Quoting rule of the Exec key first, then the string escapes of every value.
    QString quoted;
    for (QChar c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    QString value;
    for (QChar c : '"' + quoted + '"') {
        if (c == '\\') value += QStringLiteral("\\\\");
        else if (c == '\n') value += QStringLiteral("\\n");
        else if (c == '\t') value += QStringLiteral("\\t");
        else if (c == '\r') value += QStringLiteral("\\r");
        else if (c == '%') value += QStringLiteral("%%");
        else value += c;
    }
    return value;
}

bool desktopEntryIsHidden(const QString& entryText) {
    bool inMainGroup = false;
    for (const QString& rawLine : entryText.split('\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) continue;
        if (line.left(equals).trimmed() == QStringLiteral("Hidden"))
            return line.mid(equals + 1).trimmed() == QStringLiteral("true");
    }
    return false;
}

}  // namespace zelu
