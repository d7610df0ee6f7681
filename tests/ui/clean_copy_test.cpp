// What the user copies from the window is the text itself: the selection of a label,
// its copy menu and its "copy path" give the path or the message without the marks
// that order its runs on screen, and a shortened path gives the whole path.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/CleanCopy.h"
#include "ui/ContentView.h"
#include "ui/FileStatusSection.h"
#include "ui/Widgets.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QString clipboardText() {
    settle();
    return QGuiApplication::clipboard()->text();
}

bool hasDirectionMark(const QString& text) { return std::any_of(text.begin(), text.end(), isDirectionMark); }

void selectAllAndCopy(QLabel* label) {
    label->setFocus();
    label->setSelection(0, static_cast<int>(label->text().size()));
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
}

QAction* action(QMenu& menu, const char* name) {
    for (QAction* a : menu.actions())
        if (a->objectName() == QLatin1String(name)) return a;
    ADD_FAILURE() << "no action " << name;
    return nullptr;
}

}  // namespace

TEST(CleanCopy, ABindingPathCopiesAsThePathEvenWhenShortened) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.resize(760, 760);
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    // A Persian and Latin path long enough to be cut short in its two lines.
    const QString folder = h.makeLocalFolder(QStringLiteral("پروژه‌ها/Annual Reports 2026/") + QString(400, 'x') +
                                             QStringLiteral("/گزارش نهایی"));
    h.addBinding(folder, "Reports");
    settle();
    auto* path = child<QLabel>(w, "bindingPath");
    ASSERT_TRUE(hasDirectionMark(path->text()));
    ASSERT_NE(withoutDirectionMarks(path->text()), folder) << "the test needs a shortened path";

    QGuiApplication::clipboard()->clear();
    selectAllAndCopy(path);
    EXPECT_EQ(clipboardText(), folder);

    std::unique_ptr<QMenu> menu(makeCopyMenu(path));
    QGuiApplication::clipboard()->clear();
    action(*menu, "copyPathAction")->trigger();
    EXPECT_EQ(clipboardText(), folder);
    QGuiApplication::clipboard()->clear();
    action(*menu, "copyAction")->trigger();
    EXPECT_EQ(clipboardText(), folder);

    // Part of the shown path copies as that part, without marks.
    path->setSelection(1, 12);
    QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier);
    const QString part = clipboardText();
    EXPECT_FALSE(part.isEmpty());
    EXPECT_FALSE(hasDirectionMark(part));
    EXPECT_TRUE(folder.contains(part)) << part.toStdString();
}

TEST(CleanCopy, TheMessageAndAccountCopyAsTheirTexts) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    // A message with Latin runs inside the Persian, as a failed pass gives it.
    h.vm().stopSync();
    h.service().injectFault({.method = "GET", .pathRegex = "tree", .count = 0, .status = 503});
    h.addBinding(h.makeLocalFolder("Docs"), "Docs");
    ASSERT_TRUE(h.runCycle());
    ASSERT_FALSE(h.vm().errorMessage().isEmpty());
    auto* message = child<QLabel>(w, "messageText");
    ASSERT_TRUE(hasDirectionMark(message->text())) << message->text().toStdString();

    QGuiApplication::clipboard()->clear();
    selectAllAndCopy(message);
    EXPECT_EQ(clipboardText(), h.vm().errorMessage());

    auto* quota = child<QLabel>(w, "quotaValue");
    QGuiApplication::clipboard()->clear();
    selectAllAndCopy(quota);
    EXPECT_EQ(clipboardText(), h.vm().quotaText());
}

TEST(CleanCopy, AnyCopyOfTheProgramLosesItsMarks) {
    // Copies made by Qt's own widgets (a dialog's text, a field) go through the clipboard
    // watch instead of a label's Ctrl+C.
    const QString shown = directedText(QStringLiteral("خطا در Documents/notes (HTTP 503)"));
    ASSERT_TRUE(hasDirectionMark(shown));
    QGuiApplication::clipboard()->setText(shown);
    EXPECT_EQ(clipboardText(), withoutDirectionMarks(shown));
    EXPECT_FALSE(hasDirectionMark(clipboardText()));
    for (const char16_t mark : {u'\u200e', u'\u200f', u'\u202a', u'\u202b', u'\u202c', u'\u202d', u'\u202e',
                                u'\u2066', u'\u2067', u'\u2068', u'\u2069'})
        EXPECT_EQ(withoutDirectionMarks(QString(QChar(mark)) + "a/b" + QChar(mark)), "a/b") << int(mark);
}

TEST(CleanCopy, AStatusLineCopiesAsItsPlaceOnThisComputer) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    const QString docs = h.makeLocalFolder("Docs", {{QStringLiteral("گزارش‌ها/report 2026.txt"), "r"}});
    h.addBinding(docs, "Docs");
    ASSERT_TRUE(h.runCycle());
    settle();
    const std::vector<FileSyncStatus>& lines = h.vm().fileStatuses();
    const auto line = std::find_if(lines.begin(), lines.end(), [](const FileSyncStatus& l) {
        return l.path == "گزارش‌ها/report 2026.txt";
    });
    ASSERT_NE(line, lines.end());
    QLabel* shownPath = nullptr;
    for (QWidget* row : children(w, "fileStatusRow"))
        if (row->property("lineID").toString() == QString::fromStdString(line->id()))
            shownPath = child<QLabel>(*row, "fileStatusPath");
    ASSERT_NE(shownPath, nullptr);
    ASSERT_TRUE(hasDirectionMark(shownPath->text()));  // marked on screen

    std::unique_ptr<QMenu> menu(makeStatusLineMenu(h.vm(), *line, &w));
    QGuiApplication::clipboard()->clear();
    action(*menu, "copyLinePathAction")->trigger();
    EXPECT_EQ(clipboardText(), docs + QStringLiteral("/گزارش‌ها/report 2026.txt"));
    EXPECT_FALSE(hasDirectionMark(clipboardText()));
}
