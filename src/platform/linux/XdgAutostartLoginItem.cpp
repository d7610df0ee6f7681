/*
 * Switches launch at login on and off through a single desktop entry file, which is the only
 * record of the state: status() reads it afresh on each call. registerItem() builds the text with
 * entryText(), whose two values go through desktopEntryString() and desktopEntryExec(), and
 * status() leaves the reading of Hidden to desktopEntryIsHidden(). Failures to write or remove the
 * file are thrown as std::runtime_error.
 */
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

// TryExec lets the desktop pass the entry over once the program is gone (uninstalled,
// or a build folder removed) instead of failing to start it at every login.
QString entryText(const QString& program) {
    // arg() with two arguments fills both places in one pass, so a "%2" inside the program's path
    // is not taken for a placeholder.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=ZELU Desktop\n"
                          "TryExec=%1\n"
                          "Exec=%2\n"
                          "Icon=zelu-desktop\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(desktopEntryString(program), desktopEntryExec(program));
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
    // An entry that cannot be read counts as not registered, like a missing one.
    if (!QFileInfo(entryPath_).isFile() || !file.open(QIODevice::ReadOnly)) return Status::NotRegistered;
    return desktopEntryIsHidden(QString::fromUtf8(file.readAll())) ? Status::NotRegistered : Status::Enabled;
}

void XdgAutostartLoginItem::registerItem() {
    const QString folder = QFileInfo(entryPath_).absolutePath();
    if (!QDir().mkpath(folder)) throw failure(QStringLiteral("Cannot create the folder %1").arg(folder));
    const QString program = executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly)) throw failure(file.errorString());
    // The result of write() needs no check here: QSaveFile remembers a write error and commit()
    // then fails, leaving the old entry in place.
    file.write(entryText(program).toUtf8());
    if (!file.commit()) throw failure(file.errorString());
}

void XdgAutostartLoginItem::unregisterItem() {
    QFile file(entryPath_);
    // Nothing to remove is success, so the call can be repeated.
    if (!file.exists()) return;
    if (!file.remove()) throw failure(file.errorString());
}

QString desktopEntryString(const QString& text) {
    QString value;
    for (QChar c : text) {
        if (c == '\\') value += QStringLiteral("\\\\");
        else if (c == '\n') value += QStringLiteral("\\n");
        else if (c == '\t') value += QStringLiteral("\\t");
        else if (c == '\r') value += QStringLiteral("\\r");
        else value += c;
    }
    // Only the first space needs the escape, as the value then no longer starts with one. Exec
    // values start with a quote and never get here.
    if (value.startsWith(' ')) value.replace(0, 1, QStringLiteral("\\s"));
    return value;
}

QString desktopEntryExec(const QString& program) {
    // Quoting rule of the Exec key first (a literal "%" is "%%"), then the string
    // escapes of every value.
    QString quoted;
    // For /opt/a$b the loop gives /opt/a\$b, and desktopEntryString() doubles the backslash:
    // "/opt/a\\$b". A reader undoes the two layers in reverse, so their order must stay.
    for (QChar c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return desktopEntryString('"' + quoted + '"');
}

bool desktopEntryIsHidden(const QString& entryText) {
    bool inMainGroup = false;
    for (const QString& rawLine : entryText.split('\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Any other group header ends the main group, so a Hidden key in an action's group is
            // not counted.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) continue;
        // The first Hidden key decides, and only the exact lowercase "true" hides the entry.
        if (line.left(equals).trimmed() == QStringLiteral("Hidden"))
            return line.mid(equals + 1).trimmed() == QStringLiteral("true");
    }
    return false;
}

}  // namespace zelu
