// AttentionEntry: one thing a pass left for the user to look at, kept in the window's
// attention list until the user dismisses it or its cause is gone: a conflict (the
// cloud's version at `path`, the local one kept as `copyPath` in the recovery folder), a
// path a pass left out with its reason, or work a binding holds back until the user lets
// it through.
//
// Paths are relative to the binding's local folder, as the binding's status lines spell
// them. `count` is how many items the entry stands for (1 for a path). An entry may
// carry one action beyond opening and dismissing (`actionLabel`); the controller runs it
// through the handler registered for the entry's kind (DesktopViewModel::
// setAttentionActionHandler), so a new kind brings its action along:
//
//   AttentionEntry held{.kind = AttentionEntry::Kind::Held, .bindingID = id, .scope = "Docs",
//                       .detail = "12 deletions held", .count = 12, .actionLabel = "Let them through"};
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QMetaType>

namespace zelu {

struct AttentionEntry {
    enum class Kind { Conflict, SkippedPath, Held };

    Kind kind = Kind::Conflict;
    std::string bindingID;
    std::string scope;     // the binding's remoteName
    std::string path;      // relative to the binding's local folder; empty for a whole binding
    std::string state;     // the status line's state
    std::string detail;    // the status line's detail: what happened, or the reason
    std::string copyPath;  // conflicts: the kept local version, relative to the local folder
    int count = 1;
    std::optional<std::string> actionLabel;
    std::chrono::system_clock::time_point since;

    // One entry per kind, binding and path; a later event of the same key replaces it.
    std::string key() const;
    bool operator==(const AttentionEntry&) const = default;
};

using AttentionEntries = std::vector<AttentionEntry>;

// Stable names of the kinds, as stored.
const char* attentionKindName(AttentionEntry::Kind kind);
std::optional<AttentionEntry::Kind> attentionKindNamed(const std::string& name);

}  // namespace zelu

Q_DECLARE_METATYPE(zelu::AttentionEntry)
