#include "platform/linux/IniSettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelu {

namespace {
// Fixed so the file is found again by every version; QSettings(NativeFormat, UserScope,
// organization, application) would pick the same place.
constexpr const char* organizationName = "ZELU";
constexpr const char* applicationName = "ZELUDesktop";

// The file holds folder paths and the server of one user: only its owner may read it.
// QSettings replaces the file through QSaveFile, which gives the new file the old one's
// permissions, so a file that exists with mode 0600 stays 0600 across writes.
void makePrivate(const QString& filePath, bool create) {
    const QByteArray path = QFile::encodeName(filePath);
    if (create) {
        const QString folder = QFileInfo(filePath).absolutePath();
        if (!QFileInfo::exists(folder)) {
            QDir().mkpath(QFileInfo(folder).absolutePath());
            ::mkdir(QFile::encodeName(folder).constData(), 0700);
        }
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return;  // writes are not checked; QSettings reports nothing either
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
}

}  // namespace

IniSettingsStore::IniSettingsStore(const QString& filePath) : settings_(filePath, QSettings::IniFormat) {
    makePrivate(settings_.fileName(), false);  // a file an older version left readable
}

QVariant IniSettingsStore::value(const QString& key) const { return settings_.value(key); }

void IniSettingsStore::setValue(const QString& key, const QVariant& value) {
    if (!filePrivate_) {
        makePrivate(settings_.fileName(), true);
        filePrivate_ = true;
    }
    settings_.setValue(key, value);
}

void IniSettingsStore::sync() { settings_.sync(); }

QString userSettingsFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + "/" + organizationName + "/" + applicationName + ".conf";
}

std::unique_ptr<SettingsStore> openUserSettings() { return std::make_unique<IniSettingsStore>(userSettingsFilePath()); }

}  // namespace zelu
