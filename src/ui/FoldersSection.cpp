/*
 * Offers the form for adding a sync folder and, below it, a row of controls for each existing
 * binding. Edits and clicks go to the view model, and its change signals bring the result back to
 * the picker, the count and the rows. A change to the folders, or to what a binding waits for,
 * rebuilds all the rows, while the state text inside a row is updated in place because it changes
 * far more often. Handlers inside the rows therefore keep an id or a copy, not a reference into
 * the view model's lists.
 */
#include "ui/FoldersSection.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/BindingStateLine.h"
#include "ui/BoundedScrollArea.h"
#include "ui/ConfirmDialog.h"
#include "ui/RemoteFoldersDialog.h"
#include "ui/SymbolIcons.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

namespace {
// The data behind the picker's first entry. selectedShareID() has to use the same string for that
// choice, or refillTargets() finds no match and shows an empty picker.
const QString myDriveValue = QStringLiteral("my_drive");
// About four binding rows; more scroll inside.
constexpr int maxRowsHeight = 420;

QString bindingKind(const SyncFolderConfig& binding) {
    // No share ID means the user's own drive. This is tested first, so canWrite() only tells the
    // two kinds of share apart.
    if (!binding.shareID) return bindingMyDrive;
    return binding.canWrite() ? bindingWritableShare : bindingReadOnlyShare;
}
}  // namespace

QString shareOptionText(const DesktopShare& share) {
    return QString::fromStdString(share.name) + shareOptionOwner + QString::fromStdString(share.owner_id) +
           shareOptionPermission + QString::fromStdString(share.permissionLabel());
}

FoldersSection::FoldersSection(DesktopViewModel& vm, QWidget* parent) : QGroupBox(foldersSection, parent), vm_(vm) {
    setObjectName(QStringLiteral("foldersSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(makeTargetPicker());

    auto* remote = new QLineEdit(this);
    remote->setObjectName(QStringLiteral("remotePathField"));
    remote->setPlaceholderText(remotePathPlaceholder);
    remote->setAccessibleName(remotePathPlaceholder);
    // Binds both ways: typing goes through the setter, and a change made elsewhere comes back
    // through the getter on remotePathInputChanged.
    bindTextField(remote, vm, [&vm] { return vm.remotePathInput(); },
                  [&vm](const QString& t) { vm.setRemotePathInput(t); }, &DesktopViewModel::remotePathInputChanged);
    layout->addWidget(remote);

    auto* addRow = new QHBoxLayout();
    auto* add = new QPushButton(symbolIcon(QStringLiteral("folder.badge.plus"), Qt::white), addLocalFolder, this);
    add->setObjectName(QStringLiteral("addFolderButton"));
    add->setProperty(uistyle::prominent, true);
    // A refusal of the chosen folder also shows right under the button that asked.
    auto* refusal = makeLabel(QString(), TextStyle::Caption, Tone::Error, this);
    refusal->setObjectName(QStringLiteral("addFolderRefusal"));
    refusal->hide();
    // Tells a new refusal from an error that was already there by comparing the message before and
    // after. chooseFolder() must have set its error by the time it returns, or no change is seen.
    // If the same message comes back, the label is left as it was.
    connect(add, &QPushButton::clicked, &vm, [&vm, refusal] {
        const QString before = vm.errorMessage();
        vm.chooseFolder();
        if (vm.errorMessage().isEmpty() || vm.errorMessage() == before) return;
        setDirectedText(refusal, vm.errorMessage());
        refusal->show();
    });
    // Takes the refusal away once the view model's error is cleared or replaced. During
    // chooseFolder() this can run first and hide an older refusal; the click handler then sets the
    // new text and shows the label again.
    connect(&vm, &DesktopViewModel::errorMessageChanged, refusal, [&vm, refusal] {
        // The label's text carries the direction marks that setDirectedText() added. Compared with
        // them still in, it could differ from the very message it shows and be hidden wrongly.
        if (vm.errorMessage() != withoutDirectionMarks(refusal->text())) refusal->hide();
    });
    auto* count = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, this);
    count->setObjectName(QStringLiteral("bindingCount"));
    count->setWordWrap(false);
    addRow->addWidget(add);
    addRow->addStretch(1);
    addRow->addWidget(count);
    layout->addLayout(addRow);
    layout->addWidget(refusal);
    // Only the controls for adding a folder depend on pairing; the rows of existing bindings are
    // not disabled here.
    follow(vm, this, [this, &vm, remote, add] {
        targets_->setEnabled(vm.isPaired());
        remote->setEnabled(vm.isPaired());
        add->setEnabled(vm.isPaired());
    }, &DesktopViewModel::isPairedChanged);
    follow(vm, count, [&vm, count] {
        setDirectedText(count, QLocale().toString(qlonglong(vm.syncFolders().size())) + bindingCountSuffix);
    }, &DesktopViewModel::syncFoldersChanged);

    // Many bindings scroll inside a stretch of their own: the rest of the window stays a
    // short way down.
    rowsArea_ = new BoundedScrollArea(maxRowsHeight, this);
    rowsArea_->setObjectName(QStringLiteral("bindingRowsArea"));
    layout->addWidget(rowsArea_);
    // Attention needs a full rebuild because its message and button exist only in rows that have
    // something to settle. Binding states are left out here, as each row's state label follows
    // them itself.
    follow(vm, this, [this] { rebuildBindingRows(); }, &DesktopViewModel::syncFoldersChanged,
           &DesktopViewModel::bindingAttentionChanged);

    auto* hint = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, this);
    setDirectedText(hint, foldersHint);
    layout->addWidget(hint);
}

QWidget* FoldersSection::makeTargetPicker() {
    targets_ = new QComboBox(this);
    targets_->setObjectName(QStringLiteral("targetPicker"));
    // The width is taken from a fixed 24 characters and not from the longest entry, so a long
    // share name cannot widen the whole section.
    targets_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    targets_->setMinimumContentsLength(24);
    // activated comes only from a choice by the user, not from an index set in code, so refilling
    // the picker cannot send a choice back to the view model.
    connect(targets_, &QComboBox::activated, this, [this](int index) {
        vm_.setSelectedShareID(targets_->itemData(index).toString());
        refillTargets();  // shows the controller's choice, whatever it made of ours
    });
    follow(vm_, targets_, [this] { refillTargets(); }, &DesktopViewModel::sharesChanged,
           &DesktopViewModel::selectedShareIDChanged);
    return makeFormRow(targetSpace, targets_, this);
}

// Refills the whole list and selects by the stored ID, not by position, so the choice survives
// shares being added or reordered. If the selected share has gone, findData() gives -1, and
// setting that index leaves nothing selected.
void FoldersSection::refillTargets() {
    // Clearing and filling a combo box moves its current index and would emit change signals for
    // each passing state; they stay blocked until this method returns.
    const QSignalBlocker quiet(targets_);
    targets_->clear();
    targets_->addItem(myDriveOption, myDriveValue);
    for (const DesktopShare& share : vm_.shares())
        targets_->addItem(shareOptionText(share), QString::fromStdString(share.share_id));
    // A choice that matches no option shows an empty picker rather than a wrong one.
    targets_->setCurrentIndex(targets_->findData(vm_.selectedShareID()));
}

void FoldersSection::rebuildBindingRows() {
    // The old rows leave the window now and are deleted once the event that changed
    // them (possibly a click on one of their own switches) has finished.
    rows_ = new QWidget();
    rows_->setObjectName(QStringLiteral("bindingRows"));
    auto* layout = new QVBoxLayout(rows_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (vm_.syncFolders().empty()) {
        auto* empty = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, rows_);
        empty->setObjectName(QStringLiteral("noFoldersCaption"));
        setDirectedText(empty, noFolders);
        layout->addWidget(empty);
    }
    for (const SyncFolderConfig& binding : vm_.syncFolders()) {
        // A divider goes before each row but the first: three bindings give row, divider, row,
        // divider, row.
        if (layout->count() > 0) layout->addWidget(makeDivider(rows_));
        layout->addWidget(makeBindingRow(binding, rows_));
    }
    // Handed to the scroll area only when complete; until this call the new widget has no parent.
    rowsArea_->setContent(rows_);
}

QWidget* FoldersSection::makeBindingRow(const SyncFolderConfig& binding, QWidget* parent) {
    // Copied for the handlers below, which run long after this call, when the reference to the
    // binding may no longer be valid.
    const QString id = QString::fromStdString(binding.id);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("bindingRow"));
    row->setProperty("bindingID", id);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);

    auto* line = new QHBoxLayout();
    auto* labels = new QVBoxLayout();
    labels->setSpacing(2);
    auto* name = makeLabel(QString(), TextStyle::BodySemibold, Tone::Primary, row);
    name->setObjectName(QStringLiteral("bindingName"));
    setPathText(name, QString::fromStdString(binding.remoteName));
    auto* kind = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, row);
    kind->setObjectName(QStringLiteral("bindingKind"));
    setDirectedText(kind, bindingKind(binding));
    labels->addWidget(name);
    labels->addWidget(kind);

    auto* enabled = new ToggleSwitch(row);
    enabled->setObjectName(QStringLiteral("folderSwitch"));
    enabled->setAccessibleName(QString::fromStdString(binding.remoteName));
    // Set before the signal is connected; the other way round, building a row for an enabled
    // binding would report a toggle the user never made.
    enabled->setChecked(binding.isEnabled);
    connect(enabled, &ToggleSwitch::toggled, &vm_, [this, id](bool on) { vm_.setFolderEnabled(id, on); });

    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeFolderButton"));
    remove->setProperty(uistyle::borderless, true);
    remove->setIcon(symbolIcon(QStringLiteral("minus.circle"), uicolors::error()));
    remove->setIconSize({18, 18});
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(removeFolderAction);
    remove->setAccessibleName(removeFolderAction);
    const QString remoteName = QString::fromStdString(binding.remoteName);
    const QString localPath = QString::fromStdString(binding.localPath);
    // Nothing is removed unless the question is answered with yes. The handler carries the id and
    // the texts it needs, so it still names the same binding if the list has changed since the row
    // was built.
    connect(remove, &QToolButton::clicked, this, [this, id, remoteName, localPath] {
        const Confirmation question{.title = removeFolderTitle,
                                    .question = removeFolderQuestion.arg(remoteName),
                                    .detail = removeFolderDetail.arg(isolatedLeftToRight(localPath)),
                                    .action = removeFolderAction};
        if (confirmDestructive(window(), question)) vm_.removeSyncFolder(id);
    });

    line->addLayout(labels, 1);
    line->addWidget(enabled, 0, Qt::AlignVCenter);
    line->addSpacing(6);
    line->addWidget(remove, 0, Qt::AlignVCenter);
    column->addLayout(line);

    auto* path = new ClampedLabel(2, row);
    path->setObjectName(QStringLiteral("bindingPath"));
    applyTextStyle(path, TextStyle::SmallCaption, Tone::Secondary);
    makeSelectable(path);
    setPathText(path, QString::fromStdString(binding.localPath));
    column->addWidget(path);

    auto* state = new ClampedLabel(2, row);
    state->setObjectName(QStringLiteral("bindingState"));
    // This matches an unset showsError: a missing property reads as false, so a first state
    // without an error needs no restyling, and a first error does.
    applyTextStyle(state, TextStyle::SmallCaption, Tone::Secondary);
    // Looks the state up by binding id on every update. An id without an entry gives a null
    // pointer, which bindingStateLine() takes to mean that no state is known yet. The running
    // transfer is passed as well, which is why the label also follows transferChanged.
    follow(vm_, state, [this, state, binding] {
        const auto& states = vm_.bindingStates();
        const auto found = states.find(binding.id);
        const BindingState* known = found == states.end() ? nullptr : &found->second;
        const BindingStateLine line = bindingStateLine(binding, known, vm_.transfer(), QLocale());
        setDirectedText(state, line.text);
        // Restyled only when the tone changes: the transfer's updates come often.
        if (state->property("showsError").toBool() == line.isError) return;
        state->setProperty("showsError", line.isError);
        applyTextStyle(state, TextStyle::SmallCaption, line.isError ? Tone::Error : Tone::Secondary);
    }, &DesktopViewModel::bindingStatesChanged, &DesktopViewModel::transferChanged);
    column->addWidget(state);

    auto* links = new QHBoxLayout();
    links->setSpacing(2);
    auto* open = new QPushButton(openBindingFolder, row);
    open->setObjectName(QStringLiteral("openFolderButton"));
    open->setFlat(true);
    open->setProperty(uistyle::link, true);
    open->setCursor(Qt::PointingHandCursor);
    applyTextStyle(open, TextStyle::SmallCaption);
    connect(open, &QPushButton::clicked, &vm_, [this, id] { vm_.openBindingFolder(id); });
    links->addWidget(open);

    auto* recovery = new QPushButton(openRecoveryFolder, row);
    recovery->setObjectName(QStringLiteral("openRecoveryButton"));
    recovery->setFlat(true);
    recovery->setProperty(uistyle::link, true);
    recovery->setCursor(Qt::PointingHandCursor);
    applyTextStyle(recovery, TextStyle::SmallCaption);
    connect(recovery, &QPushButton::clicked, &vm_, [this, id] { vm_.openRecoveryFolder(id); });
    links->addWidget(recovery);

    auto* choose = new QPushButton(chooseFoldersAction, row);
    choose->setObjectName(QStringLiteral("chooseFoldersButton"));
    choose->setFlat(true);
    choose->setProperty(uistyle::link, true);
    choose->setCursor(Qt::PointingHandCursor);
    applyTextStyle(choose, TextStyle::SmallCaption);
    // The dialog belongs to the window and not to the row, so rebuilding the rows while it is open
    // does not destroy it. open() returns at once, so the dialog has to live on the heap;
    // WA_DeleteOnClose frees it when it is closed.
    connect(choose, &QPushButton::clicked, this, [this, id] {
        auto* dialog = new RemoteFoldersDialog(vm_, id, window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    links->addWidget(choose);
    links->addStretch(1);
    column->addLayout(links);
    // Only a binding with an entry in bindingAttention() gets the extra message and button.
    if (const auto waiting = vm_.bindingAttention().find(binding.id); waiting != vm_.bindingAttention().end())
        addAttention(column, id, waiting->second, row);
    return row;
}

// What the binding waits for, in the engine's words, and the button that settles it.
void FoldersSection::addAttention(QVBoxLayout* column, const QString& id, const BindingAttention& attention,
                                  QWidget* row) {
    auto* message = makeLabel(QString(), TextStyle::SmallCaption, Tone::Error, row);
    message->setObjectName(QStringLiteral("bindingAttention"));
    message->setWordWrap(true);
    setDirectedText(message, attention.message);
    column->addWidget(message);
    // There are two outcomes: held deletions, and everything else, which is treated as a folder to
    // confirm. A new kind of attention would get the confirm button unless it is handled here.
    const bool held = attention.kind == BindingAttention::Kind::DeletionsHeld;
    auto* action = new QPushButton(held ? allowDeletionsAction : confirmFolderAction, row);
    action->setObjectName(held ? QStringLiteral("allowDeletionsButton") : QStringLiteral("confirmFolderButton"));
    action->setCursor(Qt::PointingHandCursor);
    // Keeps held by value, because settling the matter can change the very attention this was
    // built from. That may also rebuild the rows while the handler runs, which is one reason their
    // deletion is put off.
    connect(action, &QPushButton::clicked, &vm_, [this, id, held] {
        if (held) vm_.allowHeldDeletions(id);
        else vm_.confirmBindingFolder(id);
        // Comes after the answer, so that the sync it asks for starts with the permission or
        // confirmation already given.
        vm_.syncNow();
    });
    // The alignment keeps the button at its own width at the reading start; without it the button
    // would stretch across the column.
    column->addWidget(action, 0, Qt::AlignLeading);
}

}  // namespace zelu
