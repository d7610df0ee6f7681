/*
 * Brings Qt messages and the lines of the log hook together in one rotating file.
 * forwardHookLine() turns hook lines into Qt messages, so both kinds arrive at writeMessage(),
 * which formats them and hands them to RotatingLogFile::append(). The message handler is a plain
 * function without an object, so its settings live in the single static ApplicationLog, filled
 * before the handler is installed. Inside a process a mutex orders the appends; between processes,
 * rotation relies on flock() and on comparing the open file with the one the path names.
 */
#include "platform/linux/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/LogCategories.h"
#include "platform/PlatformServices.h"
#include "service/LogHook.h"

namespace zelu {

Q_LOGGING_CATEGORY(lcNet, "zelu.net")
Q_LOGGING_CATEGORY(lcSync, "zelu.sync")
Q_LOGGING_CATEGORY(lcApp, "zelu.app")

namespace {

constexpr qint64 logFileLimit = 1024 * 1024;
constexpr int keptLogFiles = 3;

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Missing parents get the default permissions and only the last folder 0700; a folder that already
// exists keeps its mode.
void makePrivateFolder(const QString& folder) {
    if (QFileInfo::exists(folder)) return;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(encoded(folder).constData(), 0700);
}

// A renamed file stays open under its new name, so only inode and device together tell whether the
// path still leads to it. A path that is gone gives false.
bool sameFile(int fd, const QString& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(encoded(path).constData(), &named) == 0 && open.st_ino == named.st_ino &&
           open.st_dev == named.st_dev;
}

}  // namespace

RotatingLogFile::RotatingLogFile(QString path, qint64 maxBytes, int keptFiles)
    : path_(std::move(path)), maxBytes_(maxBytes), keptFiles_(keptFiles) {}

RotatingLogFile::~RotatingLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RotatingLogFile::openIfNeeded() {
    // Another process may have rotated the file away since the last line.
    if (fd_ >= 0 && sameFile(fd_, path_)) return true;
    if (fd_ >= 0) ::close(fd_);
    makePrivateFolder(QFileInfo(path_).absolutePath());
    // O_APPEND puts each write at the current end, even when another process has grown the file
    // since.
    fd_ = ::open(encoded(path_).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

void RotatingLogFile::append(const QByteArray& line) {
    std::lock_guard lock(mutex_);
    if (!openIfNeeded()) return;
    if (::write(fd_, line.constData(), static_cast<size_t>(line.size())) < 0) return;
    // The size is checked after the write, so a file can pass maxBytes_ by part of a line before
    // it is renamed.
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && info.st_size >= maxBytes_) rotate();
}

// Two processes may both see the full file. The lock belongs to the open file, not the name, so
// the second one waits, finds that path_ now names another file, and skips the renames that would
// push out an old log for nothing.
void RotatingLogFile::rotate() {
    ::flock(fd_, LOCK_EX);
    if (sameFile(fd_, path_)) {  // nobody rotated it in the meantime
        // Highest number first, or a rename would overwrite a log not yet moved. With 3 kept
        // files, .2 replaces .3, .1 becomes .2, and then the current log becomes .1.
        for (int n = keptFiles_ - 1; n >= 1; --n)
            ::rename(encoded(path_ + "." + QString::number(n)).constData(),
                     encoded(path_ + "." + QString::number(n + 1)).constData());
        if (keptFiles_ > 0)
            ::rename(encoded(path_).constData(), encoded(path_ + ".1").constData());
        else
            ::unlink(encoded(path_).constData());
    }
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    // Makes the next append() open a new file under path_.
    fd_ = -1;
}

QString applicationLogPath() { return userStateFolder() + "/zelu.log"; }

namespace {

struct ApplicationLog {
    std::unique_ptr<RotatingLogFile> file;
    QByteArray program;
    bool echo = false;
    QtMessageHandler previous = nullptr;
};

ApplicationLog& applicationLog() {
    static ApplicationLog log;
    return log;
}

const char* levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return "debug";
        case QtInfoMsg: return "info";
        case QtWarningMsg: return "warning";
        case QtCriticalMsg: return "error";
        case QtFatalMsg: return "fatal";
    }
    return "info";
}

// One record, one line: line breaks and other control characters in a message (an
// error text from the service, say) cannot start a forged line.
QByteArray singleLine(const QString& message) {
    QByteArray bytes = message.toUtf8();
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 characters would be
    // negative there, count as below 0x20 and turn into spaces.
    for (char& c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return bytes;
}

void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    ApplicationLog& log = applicationLog();
    const char* category = context.category ? context.category : "default";
    const bool ours = std::strncmp(category, "zelu.", 5) == 0;
    if (ours && type == QtDebugMsg && !log.echo) return;  // per-file lines: only with --verbose
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' + log.program +
                            '[' + QByteArray::number(::getpid()) + "] " + levelName(type) + ' ' + category + ": " +
                            singleLine(message) + '\n';
    if (log.file) log.file->append(line);
    if (ours && log.echo) std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    if (!ours && log.previous) log.previous(type, context, message);
}

// Names other than "net" and "sync" go to zelu.app, so an unfamiliar one still gets logged.
const QLoggingCategory& categoryNamed(const char* name) {
    if (std::strcmp(name, "net") == 0) return lcNet();
    if (std::strcmp(name, "sync") == 0) return lcSync();
    return lcApp();
}

void forwardHookLine(LogLevel level, const char* category, const std::string& line) {
    const QLoggingCategory& target = categoryNamed(category);
    const QString text = QString::fromStdString(line);
    switch (level) {
        case LogLevel::Warning: qCWarning(target).noquote() << text; break;
        case LogLevel::Info: qCInfo(target).noquote() << text; break;
        case LogLevel::Debug: qCDebug(target).noquote() << text; break;
    }
}

}  // namespace

// Call it once: a second call would get writeMessage() back as the previous handler, and a message
// of a foreign category would then call it without end.
void installApplicationLog(const QString& program, bool echoToStderr) {
    ApplicationLog& log = applicationLog();
    log.file = std::make_unique<RotatingLogFile>(applicationLogPath(), logFileLimit, keptLogFiles);
    log.program = program.toUtf8();
    log.echo = echoToStderr;
    log.previous = qInstallMessageHandler(writeMessage);
    setLogHook(forwardHookLine);
    // Marks where each run begins, since both programs write into the one file.
    qCInfo(lcApp).noquote() << program << QCoreApplication::applicationVersion() << "started";
}

}  // namespace zelu
