#include "ui/FileStatusSection.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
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

QWidget* makeStatusRow(const FileSyncStatus& line, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("fileStatusRow"));
    row->setProperty("lineID", QString::fromStdString(line.id()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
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

    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return row;
}
}  // namespace

QColor statusSymbolColor(const FileSyncStatus& line) {
    return QString::fromStdString(line.state).contains(conflictWord) ? uicolors::warning() : uicolors::accent();
}

QString statusDetailText(const FileSyncStatus& line) {
    QString text = isolatedLeftToRight(QString::fromStdString(line.scopeLabel)) + lineSeparator +
                   QString::fromStdString(line.state);
    if (!line.detail.empty()) text += lineSeparator + QString::fromStdString(line.detail);
    return text;
}

FileStatusSection::FileStatusSection(DesktopViewModel& vm, QWidget* parent)
    : QGroupBox(fileStatusSection, parent), vm_(vm) {
    setObjectName(QStringLiteral("fileStatusSection"));
    new QVBoxLayout(this);
    follow(vm, this, [this] { rebuild(); }, &DesktopViewModel::fileStatusesChanged);
}

void FileStatusSection::rebuild() {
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
    const std::size_t shown = std::min(lines.size(), maxShownStatusLines);
    for (std::size_t i = 0; i < shown; ++i) layout->addWidget(makeStatusRow(lines[i], rows_));
    static_cast<QVBoxLayout*>(this->layout())->addWidget(rows_);
}

}  // namespace zelu
