/*
 * Turns what a pass reported into notices for the user. attentionNotices folds the added entries
 * into at most one notice per kind, while the two failure builders wrap a ready message. The only
 * state is in FailureMemory, which holds the last message of each binding until succeeded() erases
 * it.
 */
#include "app/PassNotices.h"

#include <array>

#include <QDir>

#include "sync/local/RecoveryArea.h"

namespace zelu {

namespace {

// The order of these rows is the order of the notices, and an entry kind without a row gives no
// notice.
constexpr std::array<std::pair<AttentionEntry::Kind, PassNotice::Kind>, 3> noticeKinds{{
    {AttentionEntry::Kind::Conflict, PassNotice::Kind::KeptInRecovery},
    {AttentionEntry::Kind::SkippedPath, PassNotice::Kind::Skipped},
    {AttentionEntry::Kind::Held, PassNotice::Kind::Held},
}};

}  // namespace

QString recoveryFolderOf(const SyncFolderConfig& binding) {
    return QDir(QString::fromStdString(binding.localPath)).filePath(QString::fromLatin1(recoveryFolderName));
}

std::vector<PassNotice> attentionNotices(const SyncFolderConfig& binding, const AttentionEntries& added) {
    std::vector<PassNotice> notices;
    // The entries are scanned once per row. The first match supplies path and message, later ones
    // are only counted: conflicts a, b and c plus one skipped path x give a notice for a with
    // otherFiles 2, then one for x with 0.
    for (const auto& [entryKind, noticeKind] : noticeKinds) {
        std::optional<PassNotice> notice;
        for (const AttentionEntry& entry : added) {
            if (entry.kind != entryKind) continue;
            if (notice) {
                ++notice->otherFiles;
                continue;
            }
            notice = PassNotice{.kind = noticeKind,
                                .bindingID = QString::fromStdString(binding.id),
                                .scope = QString::fromStdString(binding.remoteName),
                                .path = QString::fromStdString(entry.path),
                                .otherFiles = 0,
                                .recoveryFolder = recoveryFolderOf(binding),
                                .message = QString::fromStdString(entry.detail)};
        }
        if (notice) notices.push_back(*notice);
    }
    return notices;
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

PassNotice heldDeletionsNotice(const SyncFolderConfig& binding, const QString& message) {
    // Only the kind differs from a failure; path and recovery folder stay empty.
    PassNotice notice = failureNotice(binding, message);
    notice.kind = PassNotice::Kind::Held;
    return notice;
}

bool FailureMemory::isNew(const std::string& bindingID, const QString& message) {
    // try_emplace leaves a stored message alone. Only the latest one is kept, so the messages A,
    // A, B, A give true, false, true, true.
    auto [at, inserted] = last_.try_emplace(bindingID, message);
    if (inserted) return true;
    if (at->second == message) return false;
    at->second = message;
    return true;
}

}  // namespace zelu
