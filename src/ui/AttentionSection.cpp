/*
 * Turns the view model's attention entries into rows of widgets, and builds them all anew whenever
 * the entries or the sync folders change. No row holds on to its entry: each copies the entry's
 * key, and its buttons hand that key to the view model, which does the work. A click that changes
 * the list thus comes back as a change signal and replaces the row that was clicked. All rows sit
 * in one container widget, so that swapping the container swaps the whole list.
 */
#include "ui/AttentionSection.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/SymbolIcons.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

namespace {

constexpr int symbolSize = 16;
// Rows built at most; the rest is counted under them (the list keeps up to 500).
constexpr std::size_t maxShownEntries = 30;

// `name` becomes the object name through QLatin1String, so it has to be plain Latin-1 text.
QPushButton* makeLinkButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setProperty(uistyle::link, true);
    button->setCursor(Qt::PointingHandCursor);
    applyTextStyle(button, TextStyle::SmallCaption);
    return button;
}

// "<lead> <path>": the path in a paragraph of its own direction, so that a leading "."
// stays in front and a copy of it holds no direction marks.
QWidget* makePlaceLine(const QString& lead, const QString& path, const char* name, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QLatin1String(name));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* leadLabel = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, line);
    // The lead keeps to one line; the path beside it takes the remaining width and may run to two
    // lines.
    leadLabel->setWordWrap(false);
    setDirectedText(leadLabel, lead);
    auto* pathLabel = new ClampedLabel(2, line);
    pathLabel->setObjectName(QStringLiteral("placePath"));
    applyTextStyle(pathLabel, TextStyle::SmallCaption, Tone::Secondary);
    makeSelectable(pathLabel);
    pathLabel->setLayoutDirection(Qt::LeftToRight);
    pathLabel->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
    pathLabel->setFullText(path);
    // Top alignment keeps the lead level with the first line of a path that needs two.
    row->addWidget(leadLabel, 0, Qt::AlignTop);
    row->addWidget(pathLabel, 1);
    return line;
}

}  // namespace

// Empty parts bring no separator: scope "Docs", no state and detail "too large" give two lines,
// not three with a gap. Only the scope is isolated as left-to-right; state and detail follow the
// direction of the text around them.
QString attentionDetailText(const AttentionEntry& entry) {
    QString text = isolatedLeftToRight(QString::fromStdString(entry.scope));
    if (!entry.state.empty()) text += lineSeparator + QString::fromStdString(entry.state);
    if (!entry.detail.empty()) text += lineSeparator + QString::fromStdString(entry.detail);
    return text;
}

AttentionSection::AttentionSection(DesktopViewModel& vm, QWidget* parent)
    : QGroupBox(attentionSection, parent), vm_(vm) {
    setObjectName(QStringLiteral("attentionSection"));
    // Installs itself as the group box's layout. It has to exist before rebuild() first runs,
    // which casts layout() back to this type.
    new QVBoxLayout(this);
    follow(vm, this, [this] { rebuild(); }, &DesktopViewModel::attentionChanged, &DesktopViewModel::syncFoldersChanged);
}

void AttentionSection::rebuild() {
    // The old rows are deleted once the event that changed them (possibly a click on
    // one of their own buttons) has finished.
    if (rows_) {
        rows_->hide();
        // Leaving the parent takes the old container out of the layout at once, so old and new
        // rows never stand together, although the old ones live on until the event loop deletes
        // them.
        rows_->setParent(nullptr);
        rows_->deleteLater();
    }
    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("attentionRows"));
    auto* layout = new QVBoxLayout(rows_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const AttentionEntries& entries = vm_.attention();
    // With 45 entries the first 30 get rows, and the line below them names both 30 and 45; with 30
    // or fewer that line is left out.
    const std::size_t shown = std::min(entries.size(), maxShownEntries);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) layout->addWidget(makeDivider(rows_));
        layout->addWidget(makeEntryRow(entries[i], rows_));
    }
    if (shown < entries.size()) {
        auto* more = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, rows_);
        more->setObjectName(QStringLiteral("attentionMore"));
        setDirectedText(more, attentionShowsNewest.arg(QLocale().toString(qlonglong(shown)),
                                                        QLocale().toString(qlonglong(entries.size()))));
        layout->addWidget(more);
    }
    static_cast<QVBoxLayout*>(this->layout())->addWidget(rows_);
    // An empty list hides the whole box, title included. The empty container stays in rows_ for
    // the next rebuild to replace.
    setVisible(!entries.empty());
}

QWidget* AttentionSection::makeEntryRow(const AttentionEntry& entry, QWidget* parent) {
    // Copied here because the click handlers run long after this call, when the reference to the
    // entry may no longer hold.
    const QString key = QString::fromStdString(entry.key());
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("attentionRow"));
    row->setProperty("entryKey", key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(9);

    auto* symbol = new QLabel(row);
    symbol->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), uicolors::warning(), symbolSize,
                                   row->devicePixelRatioF()));
    symbol->setFixedSize(symbolSize + 2, symbolSize + 2);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* path = new ClampedLabel(1, row);
    path->setObjectName(QStringLiteral("attentionPath"));
    applyTextStyle(path, TextStyle::CaptionMedium);
    // An entry without a path is headed by its scope; unless it is a conflict, it gets no folder
    // button either.
    setPathText(path, entry.path.empty() ? QString::fromStdString(entry.scope) : QString::fromStdString(entry.path));
    auto* detail = new ClampedLabel(2, row);
    detail->setObjectName(QStringLiteral("attentionDetail"));
    applyTextStyle(detail, TextStyle::SmallCaption, Tone::Secondary);
    setDirectedText(detail, attentionDetailText(entry));
    texts->addWidget(path);
    texts->addWidget(detail);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(2);
    using Target = DesktopViewModel::AttentionTarget;
    // Makes one click handler per target, each with its own copy of the key. The view model is the
    // context object of the connections, so they end with it.
    auto open = [this, key](Target target) { return [this, key, target] { vm_.openAttentionItem(key, target); }; };
    // A conflict concerns two versions, so it shows where they are and opens either one; other
    // entries can only open the folder.
    if (entry.kind == AttentionEntry::Kind::Conflict) {
        texts->addWidget(makePlaceLine(attentionCloudVersion, QString::fromStdString(entry.path), "attentionCloudPlace", row));
        if (!entry.copyPath.empty())
            texts->addWidget(
                makePlaceLine(attentionKeptVersion, QString::fromStdString(entry.copyPath), "attentionKeptPlace", row));
        auto* file = makeLinkButton(attentionOpenFile, "attentionOpenFile", row);
        connect(file, &QPushButton::clicked, &vm_, open(Target::File));
        auto* copy = makeLinkButton(attentionOpenCopy, "attentionOpenCopy", row);
        connect(copy, &QPushButton::clicked, &vm_, open(Target::RecoveryCopy));
        actions->addWidget(file);
        actions->addWidget(copy);
    } else if (!entry.path.empty()) {
        auto* folder = makeLinkButton(attentionOpenFolder, "attentionOpenFolder", row);
        connect(folder, &QPushButton::clicked, &vm_, open(Target::Folder));
        actions->addWidget(folder);
    }
    // Reading the label below relies on offersAction() being true only for entries that have one.
    if (vm_.offersAction(entry)) {
        auto* action = makeLinkButton(QString::fromStdString(*entry.actionLabel), "attentionAction", row);
        connect(action, &QPushButton::clicked, &vm_, [this, key] { vm_.runAttentionAction(key); });
        actions->addWidget(action);
    }
    auto* dismiss = makeLinkButton(attentionDismiss, "attentionDismiss", row);
    connect(dismiss, &QPushButton::clicked, &vm_, [this, key] { vm_.dismissAttention(key); });
    actions->addWidget(dismiss);
    // The stretch takes up the spare width, so the buttons stay together at the leading edge.
    actions->addStretch(1);
    texts->addLayout(actions);

    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return row;
}

}  // namespace zelu
