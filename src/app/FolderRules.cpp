/*
 * Decides whether a chosen local folder and remote target may become a new binding, and builds
 * that binding's record. planBinding cleans both paths, refuses on the first rule that fails and
 * otherwise returns the filled record, without changing the existing list. Comparisons run on NFC
 * copies, while the stored values keep the spelling they came with. applySharePermissions and
 * validShareTarget use the same findShare lookup to keep bindings and the chosen target in step
 * with a share list.
 */
#include "app/FolderRules.h"

#include <QDir>

#include "app/AppTexts.h"

namespace zelu {

namespace {

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }
QString nfc(const std::string& text) { return nfc(QString::fromStdString(text)); }

// `inner` equals `outer` or lies below it, "/" separating the pieces.
bool within(const QString& inner, const QString& outer) {
    if (inner == outer) return true;
    // The added "/" keeps "/home/u/Docs2" from counting as inside "/home/u/Docs". An outer path of
    // "/" already ends in one; a second would make "//", which no clean path starts with.
    const QString prefix = outer.endsWith('/') ? outer : outer + '/';
    return inner.startsWith(prefix);
}

// The result points into `shares`, so it is valid only while that vector lives unchanged.
const DesktopShare* findShare(const std::vector<DesktopShare>& shares, const QString& shareID) {
    const QString wanted = nfc(shareID);
    for (const DesktopShare& share : shares)
        if (nfc(share.share_id) == wanted) return &share;
    return nullptr;
}

bool sameSpace(const SyncFolderConfig& binding, const DesktopShare* share) {
    // A null share stands for My Drive, so it matches just the bindings without a share ID.
    if (!share) return !binding.shareID.has_value();
    return binding.shareID && nfc(*binding.shareID) == nfc(share->share_id);
}

bool localOverlapsAny(const QString& added, const SyncFolderList& existing) {
    // Stored paths are standardized here, but `added` must arrive that way already.
    for (const SyncFolderConfig& binding : existing)
        if (localPathsOverlap(standardizedPath(QString::fromStdString(binding.localPath)), added)) return true;
    return false;
}

bool remoteOverlapsAny(const QString& added, const DesktopShare* share, const SyncFolderList& existing) {
    for (const SyncFolderConfig& binding : existing) {
        if (!sameSpace(binding, share)) continue;
        // A binding without a remote path counts as the root, so it blocks every further target in
        // its own space but none in other spaces.
        if (remotePathsOverlap(QString::fromStdString(binding.remotePath.value_or("")), added)) return true;
    }
    return false;
}

QString labelFor(const DesktopShare* share, const QString& remotePath) {
    QString label = share ? QString::fromStdString(share->name) + " (" + QString::fromStdString(share->owner_id) + ")"
                          : texts::myDriveLabel;
    if (!remotePath.isEmpty()) label += " / " + remotePath;
    return label;
}

BindingPlan refuse(const QString& text) { return BindingPlan{.binding = std::nullopt, .refusal = text}; }

}  // namespace

QString standardizedPath(const QString& path) { return QDir::cleanPath(path); }

QString normalizedRemoteInput(const QString& input) {
    QString text = input;
    text.replace('\\', '/');
    qsizetype begin = 0, end = text.size();
    // " /Photos/2024/ " becomes "Photos/2024". Input of nothing but slashes and spaces lets
    // `begin` reach `end` and gives "", the root.
    auto trimmable = [](QChar c) { return c == '/' || c == ' '; };
    while (begin < end && trimmable(text.at(begin))) ++begin;
    while (end > begin && trimmable(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

bool localPathsOverlap(const QString& existing, const QString& added) {
    const QString e = nfc(existing), n = nfc(added);
    return within(n, e) || within(e, n);
}

bool remotePathsOverlap(const QString& existing, const QString& added) {
    const QString o = nfc(existing), r = nfc(added);
    // The root needs its own case: within() would build the prefix "/" from "", and "Photos" does
    // not start with that.
    if (o.isEmpty() || r.isEmpty()) return true;
    return within(r, o) || within(o, r);
}

BindingPlan planBinding(const BindingRequest& request) {
    const QString localPath = standardizedPath(request.chosenPath);
    if (localOverlapsAny(localPath, request.existing)) return refuse(texts::localOverlap);

    const DesktopShare* share =
        request.selectedShareID == myDriveTarget ? nullptr : findShare(request.shares, request.selectedShareID);
    const QString remotePath = normalizedRemoteInput(request.remotePathInput);
    // A share that is a single file has nothing below it, so only an empty path can name it.
    if (share && !share->isDirectory() && !remotePath.isEmpty()) return refuse(texts::sharedFileNeedsEmptyPath);
    if (remoteOverlapsAny(remotePath, share, request.existing)) return refuse(texts::remoteOverlap);

    // The root is stored as no remote path rather than as "", and remoteOverlapsAny turns it back
    // into "" when later bindings are checked. My Drive has no share record to take a permission
    // from, so it gets "manage".
    SyncFolderConfig binding{
        .localPath = localPath.toStdString(),
        .remoteName = labelFor(share, remotePath).toStdString(),
        .shareID = share ? std::optional<std::string>(share->share_id) : std::nullopt,
        .remotePath = remotePath.isEmpty() ? std::nullopt : std::optional<std::string>(remotePath.toStdString()),
        .permission = share ? share->permission : "manage",
    };
    return BindingPlan{.binding = std::move(binding), .refusal = std::nullopt};
}

bool applySharePermissions(SyncFolderList& folders, const std::vector<DesktopShare>& shares) {
    bool changed = false;
    for (SyncFolderConfig& binding : folders) {
        if (!binding.shareID) continue;
        const DesktopShare* share = findShare(shares, QString::fromStdString(*binding.shareID));
        // Equal permissions are passed over, so a second run with the same share list returns
        // false.
        if (!share || share->permission == binding.permission) continue;
        binding.permission = share->permission;
        changed = true;
    }
    return changed;
}

QString validShareTarget(const QString& selectedShareID, const std::vector<DesktopShare>& shares) {
    if (selectedShareID == myDriveTarget || findShare(shares, selectedShareID)) return selectedShareID;
    return QString::fromUtf8(myDriveTarget);
}

}  // namespace zelu
