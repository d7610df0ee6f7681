// The rules for adding a folder binding: path forms, both overlap checks, the label and
// the permission of the new binding. Pure functions over values, so the whole decision
// can be checked case by case.
//
//   BindingPlan plan = planBinding({.chosenPath = "/home/u/Photos", .existing = folders,
//                                   .shares = shares, .selectedShareID = "my_drive",
//                                   .remotePathInput = "Photos"});
//   if (plan.refusal) show(*plan.refusal); else folders.push_back(*plan.binding);
//
// Texts compare case-sensitively, and canonically equivalent Unicode texts count as
// equal (both sides are compared in NFC).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/SyncFolderConfig.h"
#include "service/WireRecords.h"

namespace zelu {

inline constexpr const char* myDriveTarget = "my_drive";

// "." and ".." components resolved lexically, no trailing "/"; symbolic links kept.
QString standardizedPath(const QString& path);

// "\" becomes "/", then "/" and spaces are removed from both ends (nothing else).
QString normalizedRemoteInput(const QString& input);

// Local folders overlap when equal or when one lies inside the other.
bool localPathsOverlap(const QString& existing, const QString& added);
// Remote targets in one space overlap when equal, when either is the root ("") or when
// one lies inside the other.
bool remotePathsOverlap(const QString& existing, const QString& added);

struct BindingRequest {
    QString chosenPath;
    const SyncFolderList& existing;
    const std::vector<DesktopShare>& shares;
    QString selectedShareID;
    QString remotePathInput;
};

struct BindingPlan {
    std::optional<SyncFolderConfig> binding;
    std::optional<QString> refusal;  // the error text when the binding is refused
};

BindingPlan planBinding(const BindingRequest& request);

// Brings the permission of every share binding in line with the share list; bindings
// whose share is missing stay as they are. Returns whether anything changed.
bool applySharePermissions(SyncFolderList& folders, const std::vector<DesktopShare>& shares);

// The target choice itself when it is My Drive or a listed share, else My Drive.
QString validShareTarget(const QString& selectedShareID, const std::vector<DesktopShare>& shares);

}  // namespace zelu
