// FileStatusSection: the newest per-file status lines (at most maxShownStatusLines),
// each with its symbol, path and scope, state and detail; a line opens its file or its
// folder (also from its menu, which copies its path too), and a note under the lines says
// when the controller holds more than are shown.
#pragma once

#include <cstddef>

#include <QColor>
#include <QGroupBox>

class QMenu;

namespace zelu {

class DesktopViewModel;
struct FileSyncStatus;

inline constexpr std::size_t maxShownStatusLines = 35;

class FileStatusSection : public QGroupBox {
    Q_OBJECT
public:
    explicit FileStatusSection(DesktopViewModel& vm, QWidget* parent = nullptr);

private:
    void rebuild();

    DesktopViewModel& vm_;
    QWidget* rows_ = nullptr;
};

// Orange for a conflict line, blue for every other.
QColor statusSymbolColor(const FileSyncStatus& line);
// scope · state, then · detail when there is one.
QString statusDetailText(const FileSyncStatus& line);

// Where the line's file is on this computer, as a shell takes it: below its binding's
// folder, or the line's own path when no binding of its scope is left.
QString statusLineLocalPath(const DesktopViewModel& vm, const FileSyncStatus& line);
// A line's menu: open its file or folder, copy its path (statusLineLocalPath).
QMenu* makeStatusLineMenu(DesktopViewModel& vm, const FileSyncStatus& line, QWidget* parent);

}  // namespace zelu
