/*
 * Assembles the main window from a header, banners, a scrolling form and a footer, and keeps it
 * fitted to its screen. The model's signals refresh the header and the banners through small
 * handlers; the sections in the form get the same model and look after themselves. Showing the
 * window fits its size first, then hooks up the screen's signals once, and on the first appearance
 * also refreshes the shares and may start the sync. Keys pass through the window's own rules
 * before Qt's defaults, and FormScrollArea guards the scroll position when focus is forced to
 * move.
 */
#include "ui/ContentView.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/AttentionSection.h"
#include "ui/ConnectionSection.h"
#include "ui/FileStatusSection.h"
#include "ui/FoldersSection.h"
#include "ui/KeyboardUse.h"
#include "ui/MessageSection.h"
#include "ui/SettingsSection.h"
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
constexpr int minimumSide = 760;
// The frame assumed before the window manager has said what it adds: a title bar.
constexpr QMargins assumedFrame(0, 37, 0, 0);
}  // namespace

// Takes the frame off the free area and caps the wanted size with the rest. With 760 × 760 wanted,
// 1366 × 728 free and a 37 pixel title bar, the height left is 691 and the result is 760 × 691.
// The floor of 1 keeps the size valid when the frame is larger than the area.
QSize fittedMinimum(const QSize& wanted, const QRect& available, const QMargins& frame) {
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    return {std::max(1, std::min(wanted.width(), width)), std::max(1, std::min(wanted.height(), height))};
}

ContentView::ContentView(DesktopViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
    setObjectName(QStringLiteral("contentView"));
    setWindowIcon(appIcon());
    // Only a starting value: fitTo() replaces this minimum when the window is shown, and lowers it
    // on a screen that is too small.
    setMinimumSize(minimumSide, minimumSide);
    resize(minimumSide, minimumSide);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());

    notice_ = makeLabel(QString(), TextStyle::Caption, Tone::Primary, this);
    notice_->setObjectName(QStringLiteral("windowNotice"));
    notice_->setContentsMargins(22, 8, 22, 8);
    notice_->setAttribute(Qt::WA_StyledBackground);
    // Hidden until setNotice() brings a text, so the empty label takes no room in the layout.
    notice_->hide();
    layout->addWidget(notice_);
    layout->addWidget(makeErrorBanner());
    layout->addWidget(makeAttentionBanner());

    layout->addWidget(makeDivider(this));
    scroll_ = new FormScrollArea(this);
    scroll_->setObjectName(QStringLiteral("formScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);  // the controls in the form take the focus, not the area
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form is created without a parent; setWidget() takes ownership of it.
    scroll_->setWidget(makeForm());
    // The only item with a stretch, so the form takes up the height gained or lost while the
    // banners, header and footer keep theirs.
    layout->addWidget(scroll_, 1);
    layout->addWidget(makeDivider(this));
    layout->addWidget(makeFooter());
}

QWidget* ContentView::makeHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(12);

    auto* icon = new QLabel(header);
    icon->setPixmap(appIconPixmap(42, devicePixelRatioF()));
    icon->setFixedSize(42, 42);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = makeLabel(QString(), TextStyle::Title, Tone::Primary, header);
    setDirectedText(title, appName);
    auto* subtitle = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, header);
    subtitle->setWordWrap(false);
    setDirectedText(subtitle, headerSubtitle);
    // The transfer in flight, also here so it shows however the form is scrolled.
    auto* transfer = new ClampedLabel(1, header);
    transfer->setObjectName(QStringLiteral("headerTransfer"));
    applyTextStyle(transfer, TextStyle::SmallCaption, Tone::Secondary);
    // The optional is read only while it holds a transfer. When it is empty the old text stays in
    // the label, which is hidden.
    follow(vm_, transfer, [this, transfer] {
        if (vm_.transfer()) setDirectedText(transfer, transferLine(*vm_.transfer(), QLocale()));
        transfer->setVisible(vm_.transfer().has_value());
    }, &DesktopViewModel::transferChanged);
    // The pass's files and bytes, above the file that is moving.
    auto* pass = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, header);
    pass->setObjectName(QStringLiteral("headerPass"));
    pass->setWordWrap(false);  // short: the header widens for it rather than break "از" from its figure
    // Listens to the same signal as the line for the single file, so both lines change together.
    // The dereference relies on tellsPass() being true only when there is a value.
    follow(vm_, pass, [this, pass] {
        const bool told = tellsPass(vm_.passTransfers());
        if (told) setDirectedText(pass, passTransfersLine(*vm_.passTransfers(), QLocale()));
        pass->setVisible(told);
    }, &DesktopViewModel::transferChanged);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titles->addWidget(pass);
    titles->addWidget(transfer);

    auto* dot = new StatusDot(9, header);
    dot->setObjectName(QStringLiteral("headerDot"));
    auto* state = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, header);
    state->setObjectName(QStringLiteral("headerState"));
    state->setWordWrap(false);
    // The order of the tests is the order of importance: a paired device that is syncing while an
    // error stands shows the error, and without the error it shows syncing rather than paired.
    // Each of the three values tested has its signal listed at the end; a new test needs its
    // signal there too, or the header goes stale.
    follow(vm_, header, [this, dot, state] {
        // While the banner shows an error the header says so too, not that all is well.
        if (!vm_.errorMessage().isEmpty()) {
            dot->setColor(uicolors::error());
            setDirectedText(state, headerError);
        } else if (vm_.isSyncing()) {
            dot->setColor(uicolors::positive());
            setDirectedText(state, headerSyncing);
        } else if (vm_.isPaired()) {
            dot->setColor(uicolors::accent());
            setDirectedText(state, headerPaired);
        } else {
            dot->setColor(uicolors::inactive());
            setDirectedText(state, headerStopped);
        }
    }, &DesktopViewModel::isSyncingChanged, &DesktopViewModel::isPairedChanged, &DesktopViewModel::errorMessageChanged);

    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(titles, 1);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(state, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ContentView::makeErrorBanner() {
    // The error stays in view above the form, however far the form is scrolled; the
    // message section at the form's end holds it too, selectable.
    auto* banner = makeLabel(QString(), TextStyle::Caption, Tone::Error, this);
    banner->setObjectName(QStringLiteral("errorBanner"));
    banner->setContentsMargins(22, 6, 22, 6);
    banner->setAttribute(Qt::WA_StyledBackground);
    follow(vm_, banner, [this, banner] {
        setDirectedText(banner, vm_.errorMessage());
        banner->setVisible(!vm_.errorMessage().isEmpty());
    }, &DesktopViewModel::errorMessageChanged);
    return banner;
}

QWidget* ContentView::makeAttentionBanner() {
    auto* banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("attentionBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(22, 4, 22, 4);
    auto* text = makeLabel(QString(), TextStyle::Caption, Tone::Primary, banner);
    text->setObjectName(QStringLiteral("attentionBannerText"));
    auto* show = new QPushButton(attentionShow, banner);
    show->setObjectName(QStringLiteral("attentionBannerShow"));
    show->setFlat(true);
    show->setProperty(uistyle::link, true);
    show->setCursor(Qt::PointingHandCursor);
    applyTextStyle(show, TextStyle::Caption);
    // Goes through showAttention(), which scrolls the form to the list, so the button works from
    // any scroll position.
    connect(show, &QPushButton::clicked, this, &ContentView::showAttention);
    row->addWidget(text, 1);
    row->addWidget(show);
    // The number is written in the digits of the default locale. At zero the text is still set,
    // but the banner is hidden.
    follow(vm_, banner, [this, banner, text] {
        const auto count = qlonglong(vm_.attention().size());
        setDirectedText(text, attentionBanner.arg(QLocale().toString(count)));
        banner->setVisible(count > 0);
    }, &DesktopViewModel::attentionChanged);
    return banner;
}

// Returns the form without a parent, for the scroll area to adopt. The attention section is kept
// in a member because showAttention() needs its position, and it must stay a direct child of the
// form for that position to be right.
QWidget* ContentView::makeForm() {
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("form"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(12);
    attention_ = new AttentionSection(vm_, form);
    layout->addWidget(attention_);
    layout->addWidget(new ConnectionSection(vm_, form));
    layout->addWidget(new FoldersSection(vm_, form));
    layout->addWidget(new SyncStatusSection(vm_, form));
    layout->addWidget(new FileStatusSection(vm_, form));
    layout->addWidget(new SettingsSection(vm_, form));
    layout->addWidget(new MessageSection(vm_, form));
    // Takes the spare height when the sections are shorter than the view, so they stay packed at
    // the top.
    layout->addStretch(1);
    return form;
}

QWidget* ContentView::makeFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 14, 14, 14);
    auto* version = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, footer);
    version->setWordWrap(false);
    setDirectedText(version, footerVersion);
    auto* tagline = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, footer);
    tagline->setWordWrap(false);
    setDirectedText(tagline, footerTagline);
    row->addWidget(version);
    row->addStretch(1);
    row->addWidget(tagline);
    return footer;
}

void ContentView::bringForward() {
    // show() alone leaves a minimized window minimized, so that state is undone first.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// The window comes forward before the test, because isVisible() is false for every child of a
// hidden window. After that, false means the section itself is hidden and there is nothing to
// scroll to.
void ContentView::showAttention() {
    bringForward();
    if (!attention_->isVisible()) return;
    // y() is measured from the top of the form, the same scale as the scroll bar, so this puts the
    // section at the upper edge. The bar limits the value to its own range.
    scroll_->verticalScrollBar()->setValue(attention_->y());
}

void ContentView::setNotice(const QString& text) {
    setDirectedText(notice_, text);
    notice_->setVisible(!text.isEmpty());
}

// The minimum is changed before the resize, since the old one would stop the window from
// shrinking. With 1366 × 728 free and a 37 pixel title bar, a window of 760 × 760 gets the minimum
// 760 × 691 and is resized to that. A window that already lies between the minimum and the free
// room keeps its size.
void ContentView::fitTo(const QRect& available, const QMargins& frame) {
    const QSize least = fittedMinimum({minimumSide, minimumSide}, available, frame);
    setMinimumSize(least);
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    const QSize fitted = size().boundedTo(room).expandedTo(least);
    if (fitted != size()) resize(fitted);
}

void ContentView::fitToScreen() {
    QScreen* shownOn = screen();
    if (!shownOn) return;
    // The margins are null while the window has no native handle or the window manager has not
    // reported its frame. The assumed title bar then holds its place, so the window does not come
    // out too tall.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) frame = assumedFrame;
    fitTo(shownOn->availableGeometry(), frame);
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitToScreen();
    // The native window exists only once the widget is being shown, so this cannot be done in the
    // constructor. The flag keeps later shows from connecting the lambda again, which
    // Qt::UniqueConnection cannot do for lambdas.
    if (!followsScreen_ && windowHandle()) {
        // A window moved to another screen, or a screen whose panels change, fits anew.
        followsScreen_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* now) {
            fitToScreen();
            if (now) connect(now, &QScreen::availableGeometryChanged, this, &ContentView::fitToScreen, Qt::UniqueConnection);
        });
        // screenChanged reports only later moves, so the screen the window starts on is connected
        // here. The unique connection avoids a second one when the window comes back to a screen
        // it has been on.
        if (screen()) connect(screen(), &QScreen::availableGeometryChanged, this, &ContentView::fitToScreen, Qt::UniqueConnection);
    }
    // Only the first appearance starts things: showing the window again (from the tray,
    // after a minimise) must not restart a loop the user stopped.
    if (appeared_ || event->spontaneous()) return;
    appeared_ = true;
    vm_.refreshShares();
    // Without a pairing or a folder nothing starts, and since the first appearance is now used up,
    // showing the window again does not start it either.
    if (vm_.isPaired() && vm_.hasFolder()) vm_.startSync();
}

bool ContentView::focusNextPrevChild(bool next) {
    // Qt's own order is used only when the seen order reports that it did not move the focus.
    return moveFocusInSeenOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void ContentView::keyPressEvent(QKeyEvent* event) {
    // The focused button goes first; a key it takes is not looked at again. Escape is tested next,
    // and what remains goes to QWidget.
    if (pressFocusedButton(this, event)) return;
    // Without a tray, closing the window would end the program: Escape does not.
    if (event->matches(QKeySequence::Cancel) && !QApplication::quitOnLastWindowClosed()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FormScrollArea::focusNextPrevChild(bool next) {
    // Qt moves the focus on when the focused control is hidden or disabled (a button
    // that the new state does not offer) and scrolls to the next one: the form would
    // jump away from where the user was. Only a move the user made with Tab scrolls.
    const QWidget* focused = QApplication::focusWidget();
    // When nothing has the focus this is false, and the move may scroll as usual.
    const bool forced = focused && (!focused->isEnabled() || !focused->isVisible());
    const int kept = verticalScrollBar()->value();
    const bool moved = QScrollArea::focusNextPrevChild(next);
    // The base call may already have scrolled to the newly focused control, so the value read
    // before it is put back. The focus itself stays where Qt moved it.
    if (forced) verticalScrollBar()->setValue(kept);
    return moved;
}

}  // namespace zelu
