/*
 * Shows the sync state, progress, bindings and main actions in a small popup beside the tray icon.
 * The constructor makes the fixed widgets once and ties them to the view model's signals; only the
 * binding lines are thrown away and rebuilt, when the folders change. Several handlers that change
 * the content resize the panel if it is open, and showBeside() measures it again before each
 * showing. Quitting and attending to problems are passed on as signals for the owner to carry out.
 */
#include "ui/MenuBarStatusView.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/BindingStateLine.h"
#include "ui/KeyboardUse.h"
#include "ui/SymbolIcons.h"
#include "ui/SyncStatusSection.h"
#include "ui/TransferLine.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

namespace {
constexpr int panelWidth = 300;
// Left free between the icon and the panel, whether the panel opens below or above.
constexpr int anchorGap = 4;
// Bindings named in the panel; the rest are counted, the window lists them all.
constexpr std::size_t maxPanelBindings = 4;

QPushButton* makePanelButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    // The application sheet's "text-align: left" is mirrored in a right-to-left layout:
    // it puts the text at the reading start, on the right like every other line here.
    button->setProperty(uistyle::panelButton, true);
    return button;
}
}  // namespace

// Qt::Popup makes this a window of its own even with a parent, and one that closes on a click
// outside it.
MenuBarStatusView::MenuBarStatusView(DesktopViewModel& vm, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), vm_(vm) {
    setObjectName(QStringLiteral("menuBarStatusView"));
    // With the width fixed, adjustSize() changes only the height.
    setFixedWidth(panelWidth);
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(appIconPixmap(34, devicePixelRatioF()));
    icon->setFixedSize(34, 34);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = makeLabel(QString(), TextStyle::Headline, Tone::Primary, this);
    setDirectedText(title, appName);
    auto* state = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, this);
    state->setObjectName(QStringLiteral("panelStateText"));
    // The first condition that holds decides the text, so a paired device that is syncing reads as
    // syncing, and an error outranks both.
    follow(vm, state, [&vm, state] {
        // While an error is told, the state says so rather than that all is well, as the
        // window's header and the tray tip do.
        const bool failed = !vm.errorMessage().isEmpty();
        setDirectedText(state, failed           ? headerError
                               : vm.isSyncing() ? panelSyncing
                               : vm.isPaired()  ? panelPaired
                                                : panelNotConnected);
    }, &DesktopViewModel::isSyncingChanged, &DesktopViewModel::isPairedChanged, &DesktopViewModel::errorMessageChanged);
    titles->addWidget(title);
    titles->addWidget(state);
    top->addWidget(icon, 0, Qt::AlignVCenter);
    top->addLayout(titles, 1);
    layout->addLayout(top);

    auto* status = makeLabel(QString(), TextStyle::Caption, Tone::Primary, this);
    status->setObjectName(QStringLiteral("panelStatus"));
    follow(vm, status, [&vm, status] { setDirectedText(status, vm.status()); }, &DesktopViewModel::statusChanged);
    layout->addWidget(status);

    auto* pass = new ClampedLabel(1, this);
    pass->setObjectName(QStringLiteral("panelPass"));
    applyTextStyle(pass, TextStyle::SmallCaption, Tone::Secondary);
    // The pass is dereferenced only after tellsPass() has agreed, so tellsPass() has to refuse an
    // absent one. While the panel is hidden no resizing is needed, because showBeside() does it
    // before the next showing.
    follow(vm, pass, [this, &vm, pass] {
        const bool told = tellsPass(vm.passTransfers());
        if (told) setDirectedText(pass, passTransfersLine(*vm.passTransfers(), QLocale()));
        pass->setVisible(told);
        if (isVisible()) adjustSize();
    }, &DesktopViewModel::transferChanged);
    layout->addWidget(pass);

    auto* transfer = new ClampedLabel(2, this);
    transfer->setObjectName(QStringLiteral("panelTransfer"));
    applyTextStyle(transfer, TextStyle::SmallCaption, Tone::Secondary);
    // Without a transfer the old text stays in the label, which does no harm as the label is
    // hidden.
    follow(vm, transfer, [this, &vm, transfer] {
        if (vm.transfer()) setDirectedText(transfer, transferLine(*vm.transfer(), QLocale()));
        transfer->setVisible(vm.transfer().has_value());
        if (isVisible()) adjustSize();
    }, &DesktopViewModel::transferChanged);
    layout->addWidget(transfer);

    auto* summary = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, this);
    summary->setObjectName(QStringLiteral("panelSummary"));
    // An empty summary hides the label, so that it leaves no blank line in the layout.
    follow(vm, summary, [&vm, summary] {
        setDirectedText(summary, vm.lastSummary());
        summary->setVisible(!vm.lastSummary().isEmpty());
    }, &DesktopViewModel::lastSummaryChanged);
    layout->addWidget(summary);

    auto* attention = makePanelButton(QString(), "panelAttention", this);
    connect(attention, &QPushButton::clicked, this, [this] {
        // The popup goes first, so it is not in the way of whatever the receiver opens in answer
        // to the signal.
        hide();
        emit attentionRequested();
    });
    follow(vm, attention, [this, &vm, attention] {
        attention->setText(directedText(attentionBanner.arg(QLocale().toString(qlonglong(vm.attention().size())))));
        attention->setVisible(!vm.attention().empty());
        if (isVisible()) adjustSize();
    }, &DesktopViewModel::attentionChanged);
    layout->addWidget(attention);

    layout->addWidget(makeDivider(this));
    // Holds the place between the two dividers. rebuildBindings() puts each new container in here;
    // added to the outer layout, it would end up below the quit button. It has to exist before
    // rebuildBindings() can run.
    bindingsLayout_ = new QVBoxLayout();
    bindingsLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bindingsLayout_);
    follow(vm, this, [this] { rebuildBindings(); }, &DesktopViewModel::syncFoldersChanged);

    layout->addWidget(makeDivider(this));
    auto* now = makePanelButton(syncNow, "panelSyncNow", this);
    connect(now, &QPushButton::clicked, &vm, [&vm] { vm.syncNow(); });
    auto* startStop = makePanelButton(panelStartSync, "panelStartStop", this);
    // The state is read at the moment of the click, not when the button was made, so one button
    // serves both ways. Unlike the buttons that open something, this one and the one above leave
    // the panel open.
    connect(startStop, &QPushButton::clicked, &vm, [&vm] {
        if (vm.isSyncing())
            vm.stopSync();
        else
            vm.startSync();
    });
    // Syncing disables only the immediate sync; the other button stays enabled while the view
    // model is ready, so that a running sync can be stopped.
    follow(vm, this, [&vm, now, startStop] {
        now->setEnabled(isReady(vm) && !vm.isSyncing());
        startStop->setText(vm.isSyncing() ? panelStopSync : panelStartSync);
        startStop->setEnabled(isReady(vm));
    }, &DesktopViewModel::isPairedChanged, &DesktopViewModel::hasFolderChanged, &DesktopViewModel::isSyncingChanged);
    auto* open = makePanelButton(panelOpenMainWindow, "panelOpenMain", this);
    connect(open, &QPushButton::clicked, this, [this] {
        hide();
        vm_.openMainWindow();
    });
    layout->addWidget(now);
    layout->addWidget(startStop);
    layout->addWidget(open);
    layout->addWidget(makeDivider(this));
    auto* quit = makePanelButton(panelQuit, "panelQuit", this);
    connect(quit, &QPushButton::clicked, this, &MenuBarStatusView::quitRequested);
    layout->addWidget(quit);
}

void MenuBarStatusView::keyPressEvent(QKeyEvent* event) {
    // Return and Enter are offered to the focused button first. Cancel, the Escape key, then
    // closes the panel, and the remaining keys get the default handling.
    if (pressFocusedButton(this, event)) return;
    if (event->matches(QKeySequence::Cancel)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarStatusView::rebuildBindings() {
    // Taking the old container out of the panel also takes it out of bindingsLayout_, so the
    // layout holds one container at a time. Deletion waits because one of its buttons may still be
    // handling a click.
    if (bindings_) {
        bindings_->hide();
        bindings_->setParent(nullptr);
        bindings_->deleteLater();
    }
    bindings_ = new QWidget(this);
    bindings_->setObjectName(QStringLiteral("panelBindings"));
    auto* rows = new QVBoxLayout(bindings_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    const SyncFolderList& folders = vm_.syncFolders();
    // Six folders give four lines and a note counting the other 2; with four or fewer there is no
    // note.
    const std::size_t shown = std::min(folders.size(), maxPanelBindings);
    for (std::size_t i = 0; i < shown; ++i) rows->addWidget(makeBindingLine(folders[i], bindings_));
    if (shown < folders.size()) {
        auto* more = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, bindings_);
        more->setObjectName(QStringLiteral("panelMoreBindings"));
        setDirectedText(more, panelMoreBindings.arg(QLocale().toString(qlonglong(folders.size() - shown))));
        rows->addWidget(more);
    }
    // Without folders the empty container is hidden, so that it takes up no space between the
    // dividers.
    bindings_->setVisible(!folders.empty());
    bindingsLayout_->addWidget(bindings_);
    if (isVisible()) adjustSize();
}

QWidget* MenuBarStatusView::makeBindingLine(const SyncFolderConfig& binding, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("panelBinding"));
    line->setProperty("bindingID", QString::fromStdString(binding.id));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* name = new ClampedLabel(1, line);
    applyTextStyle(name, TextStyle::Caption);
    setPathText(name, QString::fromStdString(binding.remoteName));
    auto* state = new ClampedLabel(1, line);
    state->setObjectName(QStringLiteral("panelBindingState"));
    applyTextStyle(state, TextStyle::SmallCaption, Tone::Secondary);
    // Keeps a copy of the binding, since the label outlives this call. No transfer is passed on:
    // the panel tells it on a line of its own, so this label can do without the frequent
    // transferChanged.
    follow(vm_, state, [this, state, binding] {
        const auto found = vm_.bindingStates().find(binding.id);
        const BindingState* known = found == vm_.bindingStates().end() ? nullptr : &found->second;
        setDirectedText(state, bindingStateLine(binding, known, std::nullopt, QLocale()).text);
    }, &DesktopViewModel::bindingStatesChanged);
    texts->addWidget(name);
    texts->addWidget(state);
    auto* open = new QPushButton(openBindingFolder, line);
    open->setObjectName(QStringLiteral("panelOpenFolder"));
    open->setFlat(true);
    open->setProperty(uistyle::link, true);
    open->setCursor(Qt::PointingHandCursor);
    applyTextStyle(open, TextStyle::SmallCaption);
    // Carries the id by value for the same reason, and hides the panel before the folder is opened
    // so that it does not stay on top.
    connect(open, &QPushButton::clicked, this, [this, id = QString::fromStdString(binding.id)] {
        hide();
        vm_.openBindingFolder(id);
    });
    row->addLayout(texts, 1);
    row->addWidget(open, 0, Qt::AlignVCenter);
    return line;
}

void MenuBarStatusView::showBeside(const QRect& anchor) {
    // Must come before the position is worked out, because size() decides whether the panel fits
    // below the icon.
    adjustSize();
    // An empty anchor means the icon's place is not known; the panel then opens at the pointer,
    // treated as an icon of one pixel.
    const QRect target = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
    // screenAt() gives null for a point on no screen, and the primary screen is used instead. If
    // there is none either, a rectangle of the panel's own size at the origin stands in, so the
    // calculation still has bounds.
    QScreen* screen = QGuiApplication::screenAt(target.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(panelPosition(target, size(), available));
    show();
    raise();
    activateWindow();
}

// Places the panel below the anchor if it fits there, otherwise above, and then pushes it inside
// the screen. Take a panel of 300 x 400, a usable area ending at 1039 and a 24 x 24 icon at (1800,
// 1048). Below would start at 1076 and not fit, so y becomes 1048 - 4 - 400 = 644, which is then
// limited to 640 so that the last row is 1039. The icon's right edge is 1823, so x is 1524.
QPoint panelPosition(const QRect& anchor, const QSize& size, const QRect& screen) {
    const int below = anchor.bottom() + 1 + anchorGap;
    const bool roomBelow = below + size.height() - 1 <= screen.bottom();
    int y = roomBelow ? below : anchor.top() - anchorGap - size.height();
    // Right edge of the panel under the right edge of the icon, as trays sit at the right.
    int x = anchor.right() - size.width() + 1;
    // The inner max keeps the upper limit from falling below the lower one, for which std::clamp
    // is undefined. A panel larger than the screen therefore starts at the left or top edge and
    // runs over on the far side.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() - size.width() + 1));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() - size.height() + 1));
    return {x, y};
}

}  // namespace zelu
