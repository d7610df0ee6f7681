// CleanCopy: the direction marks the views put into texts so that Persian and Latin
// runs read in order (U+200E, U+200F, U+202A…U+202E, U+2066…U+2069) are for the screen
// only. Whatever the program puts on the clipboard or the selection is without them,
// and a path label offers its whole path, not only the part it has room to show.
//
//   installCleanCopy(app);     // once; cleans every copy the program makes
//   makeCopyable(label);       // Ctrl+C and a menu with copy, select all and copy path
#pragma once

#include <QString>

class QApplication;
class QLabel;
class QMenu;

namespace zelu {

void installCleanCopy(QApplication& app);

// Ctrl+C copies the selection without marks (the whole text of a shortened label when
// all it shows is selected); the context menu offers copy, select all and, on a label
// set with setPathText(), copy path.
void makeCopyable(QLabel* label);

// What the label's Ctrl+C puts on the clipboard now.
QString copiedText(const QLabel* label);
// The label's context menu (the caller owns it).
QMenu* makeCopyMenu(QLabel* label);

}  // namespace zelu
