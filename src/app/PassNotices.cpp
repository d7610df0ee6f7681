#include "app/PassNotices.h"

#include <QDir>

#include "sync/local/RecoveryArea.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

QString recoveryFolderOf(const SyncFolderConfig& binding) {
    return QDir(QString::fromStdString(binding.localPath)).filePath(QString::fromLatin1(recoveryFolderName));
}

std::optional<PassNotice> recoveryNotice(const SyncFolderConfig& binding, const SyncSummary& summary) {
    std::optional<PassNotice> notice;
    for (const FileSyncStatus& line : summary.fileStatuses) {
        // Every conflict line of a pass is a local version it kept in the recovery folder.
        if (line.state.find(texts::conflict) == std::string::npos) continue;
        if (notice) {
            ++notice->otherFiles;
            continue;
        }
        notice = PassNotice{.kind = PassNotice::Kind::KeptInRecovery,
                            .bindingID = QString::fromStdString(binding.id),
                            .scope = QString::fromStdString(binding.remoteName),
                            .path = QString::fromStdString(line.path),
                            .otherFiles = 0,
                            .recoveryFolder = recoveryFolderOf(binding),
                            .message = {}};
    }
    return notice;
}

PassNotice failureNotice(const SyncFolderConfig& binding, const QString& message) {
    return PassNotice{.kind = PassNotice::Kind::Failed,
                      .bindingID = QString::fromStdString(binding.id),
                      .scope = QString::fromStdString(binding.remoteName),
                      .path = {},
                      .otherFiles = 0,
                      .recoveryFolder = {},
                      .message = message};
}

bool FailureMemory::isNew(const std::string& bindingID, const QString& message) {
    auto [at, inserted] = last_.try_emplace(bindingID, message);
    if (inserted) return true;
    if (at->second == message) return false;
    at->second = message;
    return true;
}

}  // namespace zelu
