// The log a user can attach to a report: $XDG_STATE_HOME/zelu/zelu.log (else
// ~/.local/state/zelu/zelu.log), shared by zelu-desktop and zelu, one line per message:
//
//   2026-12-19T03:12:45.120Z zelu[4711] info zelu.net: GET api/desktop/v1/tree 200 35 ms
//
// The file is kept below a size limit by renaming it to zelu.log.1 (and older ones up
// to zelu.log.3), so the whole log stays under about four times the limit. Both
// programs may append at the same time: each line is one write() to a file opened for
// appending, and a rotation is done once, under a lock, by whoever sees it first.
// Files are 0600 in a 0700 folder: the lines name the user's folders and files.
//
//   installApplicationLog("zelu", verbose);   // once, after the QCoreApplication
#pragma once

#include <mutex>

#include <QByteArray>
#include <QString>

namespace zelu {

class RotatingLogFile {
public:
    RotatingLogFile(QString path, qint64 maxBytes, int keptFiles);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends one complete line (with its line break). Failures are not reported: the
    // log must never stop the program.
    void append(const QByteArray& line);

    const QString& path() const { return path_; }

private:
    bool openIfNeeded();
    void rotate();

    QString path_;
    qint64 maxBytes_;
    int keptFiles_;
    int fd_ = -1;
    std::mutex mutex_;
};

QString applicationLogPath();

// Sends every Qt message, and the lines of the service client and the engine, to the
// log file. Messages of other categories still reach stderr as before; ours only when
// `echoToStderr` (zelu --verbose), which also keeps our debug lines (a line per file a
// pass moves) in the file: without it a pass writes a few lines whatever its size, so
// the rotated files hold hundreds of passes.
void installApplicationLog(const QString& program, bool echoToStderr);

}  // namespace zelu
