/*
 * Lists the view model's per-file status lines as clickable rows inside a group box. When
 * fileStatusesChanged arrives, rebuild() drops the container with the old rows and fills a new
 * one, so a row is never updated in place. Each row keeps its own copy of its line and hands it
 * back to the view model to be opened. The free functions derive the menu, symbol colour, detail
 * text and local path from a line, looking at the view model's bindings where a path is needed.
 */
#include "ui/FileStatusSection.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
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

// A line is a control of its own: a click, or Return, Enter or Space while it has the
// focus, opens its file (its folder when the file is gone); its menu also copies the path.
class StatusRow : public QWidget {
public:
    StatusRow(DesktopViewModel& vm, FileSyncStatus line, QWidget* parent)
        : QWidget(parent), vm_(vm), line_(std::move(line)) {
        // Strong focus takes the focus by Tab as well as by click; without a focus policy
        // keyPressEvent() would get no keys.
        setFocusPolicy(Qt::StrongFocus);
        // A QWidget subclass paints a style sheet background only with this attribute; WA_Hover
        // below makes it repaint as the pointer enters and leaves, which a hover rule needs.
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setToolTip(fileStatusOpen);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only with the pointer still inside the row, so a press can be
        // called off by dragging away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) return open();
        QWidget::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        std::unique_ptr<QMenu> menu(makeStatusLineMenu(vm_, line_, this));
        menu->exec(event->globalPos());
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Other keys go to the
        // base class, which ignores them so that they travel on to the parent.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) return open();
        QWidget::keyPressEvent(event);
    }

private:
    void open() { vm_.openStatusLine(line_); }

    DesktopViewModel& vm_;
    // A copy, because the view model's list can change while the row is still alive.
    FileSyncStatus line_;
};

QWidget* makeStatusRow(DesktopViewModel& vm, const FileSyncStatus& line, QWidget* parent) {
    auto* row = new StatusRow(vm, line, parent);
    row->setObjectName(QStringLiteral("fileStatusRow"));
    row->setProperty("lineID", QString::fromStdString(line.id()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(9);

    const QString symbolName = QString::fromStdString(line.symbol());
    const QColor color = statusSymbolColor(line);
    auto* symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("fileStatusSymbol"));
    symbol->setProperty("symbolName", symbolName);
    symbol->setProperty("symbolColor", color);
    symbol->setPixmap(symbolPixmap(symbolName, color, symbolSize, row->devicePixelRatioF()));
    symbol->setFixedSize(symbolSize + 2, symbolSize + 2);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* path = new ClampedLabel(1, row);
    path->setObjectName(QStringLiteral("fileStatusPath"));
    applyTextStyle(path, TextStyle::CaptionMedium);
    setPathText(path, QString::fromStdString(line.path));
    auto* detail = new ClampedLabel(2, row);
    detail->setObjectName(QStringLiteral("fileStatusDetail"));
    applyTextStyle(detail, TextStyle::SmallCaption, Tone::Secondary);
    setDirectedText(detail, statusDetailText(line));
    texts->addWidget(path);
    texts->addWidget(detail);

    // Kept at the top so the symbol stays beside the path when the detail below it takes more than
    // one line.
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return row;
}
}  // namespace

QString statusLineLocalPath(const DesktopViewModel& vm, const FileSyncStatus& line) {
    const QString path = QString::fromStdString(line.path);
    // The first binding with the line's scope label wins. cleanPath() removes the doubled slash
    // when the folder already ends in one: "/home/a/" and "b/c.txt" join to "/home/a//b/c.txt" and
    // come out as "/home/a/b/c.txt".
    for (const SyncFolderConfig& binding : vm.syncFolders())
        if (binding.scopeLabel() == line.scopeLabel)
            return QDir::cleanPath(QString::fromStdString(binding.localPath) + QLatin1Char('/') + path);
    return path;
}

QMenu* makeStatusLineMenu(DesktopViewModel& vm, const FileSyncStatus& line, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The action holds the line by value, since it can be triggered after the caller's reference
    // has gone; the view model is held by reference and must outlive the menu.
    menu->addAction(fileStatusOpen, menu, [&vm, line] { vm.openStatusLine(line); })
        ->setObjectName(QStringLiteral("openLineAction"));
    // Worked out while the menu is built, so a later change to the bindings does not alter what
    // gets copied.
    const QString place = statusLineLocalPath(vm, line);
    menu->addAction(copyPath, menu, [place] { QGuiApplication::clipboard()->setText(place); })
        ->setObjectName(QStringLiteral("copyLinePathAction"));
    return menu;
}

QColor statusSymbolColor(const FileSyncStatus& line) {
    // The conflict is recognised by a case-sensitive search in the state's text, so rewording
    // either the states or conflictWord can change the colour.
    return QString::fromStdString(line.state).contains(conflictWord) ? uicolors::warning() : uicolors::accent();
}

QString statusDetailText(const FileSyncStatus& line) {
    // The scope label is isolated so that its direction does not reorder the text around it. A
    // line with an empty detail ends after the state, without a trailing separator.
    QString text = isolatedLeftToRight(QString::fromStdString(line.scopeLabel)) + lineSeparator +
                   QString::fromStdString(line.state);
    if (!line.detail.empty()) text += lineSeparator + QString::fromStdString(line.detail);
    return text;
}

FileStatusSection::FileStatusSection(DesktopViewModel& vm, QWidget* parent)
    : QGroupBox(fileStatusSection, parent), vm_(vm) {
    setObjectName(QStringLiteral("fileStatusSection"));
    // Given this as parent, the layout installs itself on the group box. rebuild() fetches it
    // through layout(), so it has to exist before rebuild() can run.
    new QVBoxLayout(this);
    follow(vm, this, [this] { rebuild(); }, &DesktopViewModel::fileStatusesChanged);
}

void FileStatusSection::rebuild() {
    // The old rows leave the window, and with it the layout, at once. Their deletion waits,
    // because the change may have come from a click on one of them whose handler is still running.
    if (rows_) {
        rows_->hide();
        rows_->setParent(nullptr);
        rows_->deleteLater();
    }
    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("fileStatusRows"));
    auto* layout = new QVBoxLayout(rows_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const auto& lines = vm_.fileStatuses();
    if (lines.empty()) {
        auto* empty = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, rows_);
        empty->setObjectName(QStringLiteral("noFileStatusCaption"));
        setDirectedText(empty, noFileStatus);
        layout->addWidget(empty);
    }
    // Rows are taken from the front, so the list shows the newest only while fileStatuses() puts
    // those first. With 50 lines there are 35 rows and a note naming 35 and 50; with exactly 35
    // there is no note.
    const std::size_t shown = std::min(lines.size(), maxShownStatusLines);
    for (std::size_t i = 0; i < shown; ++i) layout->addWidget(makeStatusRow(vm_, lines[i], rows_));
    if (shown < lines.size()) {
        auto* more = makeLabel(QString(), TextStyle::SmallCaption, Tone::Secondary, rows_);
        more->setObjectName(QStringLiteral("fileStatusShowsNewest"));
        setDirectedText(more, fileStatusShowsNewest.arg(QLocale().toString(qulonglong(shown)),
                                                        QLocale().toString(qulonglong(lines.size()))));
        layout->addWidget(more);
    }
    // The cast relies on the constructor having installed a QVBoxLayout; change both together.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(rows_);
}

}  // namespace zelu
