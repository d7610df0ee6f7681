// BindingState: how one binding is doing, for its row in the window and the tray
// panel: whether its pass runs now, when its last pass went through (in full, or
// leaving some paths out), and what the last pass left behind (its error, or the paths
// it left out).
#pragma once

#include <map>
#include <string>

#include <QDateTime>
#include <QString>

namespace zelu {

struct BindingState {
    bool syncing = false;
    QDateTime lastPass;  // invalid until a pass of this run went through
    QString error;       // the last pass's failure; empty once a pass went through in full
    int skipped = 0;        // paths the last pass left out
    bool operator==(const BindingState&) const = default;
};

// By binding id; a binding without an entry has not been visited by a cycle yet.
using BindingStates = std::map<std::string, BindingState>;

}  // namespace zelu
