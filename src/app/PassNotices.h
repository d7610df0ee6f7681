// PassNotices: what a pass has to tell the user even when no window is open, for desktop
// notifications: a pass that kept local versions in the binding's recovery folder, and
// a binding whose pass failed. A failure is told once while it repeats unchanged cycle
// after cycle; a success of the binding ends it.
//
//   if (auto notice = recoveryNotice(binding, summary)) emit passNotice(*notice);
//   if (failures.isNew(binding.id, message)) emit passNotice(failureNotice(binding, message));
#pragma once

#include <map>
#include <optional>
#include <string>

#include <QMetaType>
#include <QString>

#include "app/SyncFolderConfig.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

struct PassNotice {
    enum class Kind { KeptInRecovery, Failed };
    Kind kind = Kind::Failed;
    QString bindingID;
    QString scope;           // the binding's remoteName
    QString path;            // the first file whose version was kept
    int otherFiles = 0;      // further files kept by the same pass
    QString recoveryFolder;  // absolute path of the binding's recovery folder
    QString message;         // the failure's description
};

// The binding's recovery folder: ".zelu-conflicts" in its local folder.
QString recoveryFolderOf(const SyncFolderConfig& binding);

// A notice when the pass kept at least one local version (a conflict line), else none.
std::optional<PassNotice> recoveryNotice(const SyncFolderConfig& binding, const SyncSummary& summary);
PassNotice failureNotice(const SyncFolderConfig& binding, const QString& message);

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
