/*
 * Shows a binding's remote folders as a tree of check boxes and passes the user's ticks on to the
 * view model. Once the listing has loaded, fill builds the items and showStates works out each
 * tick from the binding's excludedFolders. A click goes through toggled to the view model, after
 * which showStates reads the configuration again, so the boxes mirror what is configured and not
 * what was clicked. Since itemChanged fires for changes made in code as well as by the user,
 * filling_ marks the former.
 */
#include "ui/RemoteFoldersDialog.h"

#include <algorithm>
#include <map>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/ConfirmDialog.h"
#include "ui/UiTexts.h"
#include "ui/UiStyle.h"

namespace zelu {

using namespace uitexts;

namespace {

// Holds the item's full remote path, since the visible text is just its last component.
constexpr int pathRole = Qt::UserRole;

bool isAtOrBelow(const std::string& path, const std::string& folder) {
    // The slash test keeps "Photos2" from counting as below "Photos": the character at index 6 is
    // '2'. Equality is ruled out first, so a path that starts with the folder is longer and the
    // index is in range.
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// The excluded folder `path` is, or lies below; empty when it is synced here.
std::string excludingFolder(const std::vector<std::string>& excluded, const std::string& path) {
    for (const std::string& folder : excluded)
        if (isAtOrBelow(path, folder)) return folder;
    return {};
}

}  // namespace

RemoteFoldersDialog::RemoteFoldersDialog(DesktopViewModel& vm, const QString& bindingID, QWidget* parent)
    : QDialog(parent), vm_(vm), bindingID_(bindingID) {
    setObjectName(QStringLiteral("remoteFoldersDialog"));
    setWindowTitle(remoteFoldersTitle);
    auto* layout = new QVBoxLayout(this);
    auto* hint = makeLabel(remoteFoldersHint, TextStyle::SmallCaption, Tone::Secondary, this);
    hint->setWordWrap(true);
    status_ = makeLabel(remoteFoldersLoading, TextStyle::SmallCaption, Tone::Secondary, this);
    status_->setObjectName(QStringLiteral("remoteFoldersStatus"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("remoteFolderTree"));
    tree_->setHeaderHidden(true);
    tree_->setMinimumSize(360, 280);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(remoteFoldersClose, QDialogButtonBox::RejectRole);
    layout->addWidget(hint);
    layout->addWidget(status_);
    layout->addWidget(tree_, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { toggled(item); });
    // The view model serves several bindings, so a listing loaded for another one is ignored.
    connect(&vm_, &DesktopViewModel::remoteFoldersLoaded, this, [this](const QString& id) {
        if (id == bindingID_) fill();
    });
    connect(&vm_, &DesktopViewModel::syncFoldersChanged, this, [this] { showStates(); });
    // Asked for only after the connections are made, so a listing that is ready at once is not
    // missed.
    vm_.loadRemoteFolders(bindingID_);
}

// The listing is in path order, so a folder's parent is met before it.
void RemoteFoldersDialog::fill() {
    // Setting an item's text, data or flags emits itemChanged, which must not reach toggled as a
    // click.
    filling_ = true;
    tree_->clear();
    std::map<std::string, QTreeWidgetItem*> items;
    for (const std::string& path : vm_.remoteFolders(bindingID_)) {
        const std::size_t slash = path.rfind('/');
        // For "a/b/c" the parent looked up is "a/b" and the item shows "c". A path without a
        // slash, or one whose parent is not in the listing, becomes a top-level item.
        const auto parent = slash == std::string::npos ? items.end() : items.find(path.substr(0, slash));
        auto* item = parent == items.end() ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parent->second);
        item->setText(0, QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
        item->setData(0, pathRole, QString::fromStdString(path));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        items.emplace(path, item);
    }
    filling_ = false;
    status_->setText(items.empty() ? remoteFoldersNone : QString());
    status_->setVisible(items.empty());
    showStates();
    tree_->expandToDepth(0);
}

// Ticked while synced here; a folder below one left out is shown cleared and cannot
// be ticked on its own.
void RemoteFoldersDialog::showStates() {
    const auto& bindings = vm_.syncFolders();
    const auto binding = std::find_if(bindings.begin(), bindings.end(),
                                      [id = bindingID_.toStdString()](const SyncFolderConfig& b) { return b.id == id; });
    // The binding may have been removed while the dialog is open; the tree then stays as it is.
    // Returning before filling_ is set keeps later clicks from being swallowed.
    if (binding == bindings.end()) return;
    filling_ = true;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const std::string path = (*it)->data(0, pathRole).toString().toStdString();
        const std::string excludedBy = excludingFolder(binding->excludedFolders, path);
        (*it)->setCheckState(0, excludedBy.empty() ? Qt::Checked : Qt::Unchecked);
        // With "a" excluded, "a" is cleared but enabled, so it can be ticked again, while "a/b" is
        // cleared and disabled because its state comes from "a".
        const bool own = excludedBy.empty() || excludedBy == path;
        (*it)->setFlags(own ? (*it)->flags() | Qt::ItemIsEnabled : (*it)->flags() & ~Qt::ItemIsEnabled);
    }
    filling_ = false;
}

// The box has already changed when this runs. Clearing it excludes the folder at once if there is
// no local copy; otherwise the user must confirm first, and on a refusal the configuration is
// unchanged, so showStates ticks the box again.
void RemoteFoldersDialog::toggled(QTreeWidgetItem* item) {
    if (filling_) return;
    const QString path = item->data(0, pathRole).toString();
    if (item->checkState(0) == Qt::Checked) {
        vm_.includeRemoteFolder(bindingID_, path);
    } else if (!vm_.hasLocalCopy(bindingID_, path)) {
        vm_.excludeRemoteFolder(bindingID_, path, /*moveLocalCopy=*/false);
    } else {
        const Confirmation question{.title = leaveOutTitle,
                                    .question = leaveOutQuestion.arg(path),
                                    .detail = leaveOutDetail,
                                    .action = leaveOutAction};
        if (confirmDestructive(this, question)) vm_.excludeRemoteFolder(bindingID_, path, /*moveLocalCopy=*/true);
    }
    showStates();  // whatever was refused shows as it stands
}

}  // namespace zelu
