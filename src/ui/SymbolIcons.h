// SymbolIcons: the program's own drawings of the named symbols (for example
// "arrow.up.circle.fill", "icloud.slash"), shipped as SVG files in the resource
// ":/zelu/icons/". Symbols are single-colour drawings painted in the colour asked for;
// the application icon keeps its own colours.
//
//   QIcon up = symbolIcon("arrow.up.circle.fill", uicolors::accent());
//   label->setPixmap(symbolPixmap("minus.circle", Qt::red, 16, label->devicePixelRatioF()));
//   bool known = hasSymbol(name);
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zelu {

bool hasSymbol(const QString& name);

// A square pixmap of `size` logical pixels; an empty pixmap for an unknown name.
QPixmap symbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// An icon with the usual small sizes; a null icon for an unknown name.
QIcon symbolIcon(const QString& name, const QColor& color);

// The icon with a filled dot of `color` in its top corner at every size it holds: a
// mark that something waits for the user, readable beside any symbol.
QIcon withAttentionMark(const QIcon& icon, const QColor& color);

QPixmap appIconPixmap(int size, qreal devicePixelRatio = 1.0);
QIcon appIcon();

}  // namespace zelu
