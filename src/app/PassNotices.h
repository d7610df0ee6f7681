// PassNotices: what a pass has to tell the user even when no window is open, for desktop
// notifications: versions a pass kept in the binding's recovery folder, paths it newly
// left out, work a binding newly holds, and a binding whose pass failed. Each is told
// once: the first three are made from the attention entries a pass added (a path still
// left out pass after pass adds none), a failure is told once while it repeats
// unchanged cycle after cycle, and a success of the binding ends it.
//
//   for (const PassNotice& notice : attentionNotices(binding, added)) emit passNotice(notice);
//   if (failures.isNew(binding.id, message)) emit passNotice(failureNotice(binding, message));
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QMetaType>
#include <QString>

#include "app/AttentionEntry.h"
#include "app/SyncFolderConfig.h"

namespace zelu {

struct PassNotice {
    enum class Kind { KeptInRecovery, Failed, Skipped, Held };
    Kind kind = Kind::Failed;
    QString bindingID;
    QString scope;           // the binding's remoteName
    QString path;            // the first file the notice is about
    int otherFiles = 0;      // further files of the same kind from the same pass
    QString recoveryFolder;  // absolute path of the binding's recovery folder
    QString message;         // the failure's description, or the first path's reason
};

// The binding's recovery folder: ".zelu-conflicts" in its local folder.
QString recoveryFolderOf(const SyncFolderConfig& binding);

// One notice per kind of entry among those a pass added, in the order conflicts,
// skipped paths, held work; none when it added nothing.
std::vector<PassNotice> attentionNotices(const SyncFolderConfig& binding, const AttentionEntries& added);
PassNotice failureNotice(const SyncFolderConfig& binding, const QString& message);
// A pass held deletions back; `message` says how many and how to let them through.
PassNotice heldDeletionsNotice(const SyncFolderConfig& binding, const QString& message);

class FailureMemory {
public:
    // True when this failure differs from the binding's last one (then it is remembered).
    bool isNew(const std::string& bindingID, const QString& message);
    void succeeded(const std::string& bindingID) { last_.erase(bindingID); }

private:
    std::map<std::string, QString> last_;
};

}  // namespace zelu

Q_DECLARE_METATYPE(zelu::PassNotice)
