// Binding rows in the window and the tray panel: each tells how its binding is doing
// (syncing now, its last full pass, its error) and opens its folder, and thirty of them
// take a fixed stretch of the form instead of pushing the rest of the window away.
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/MenuBarStatusView.h"
#include "ui/UiTexts.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QWidget* rowOf(const QWidget& root, const char* rowName, const std::string& bindingID) {
    for (QWidget* row : children<QWidget>(root, rowName))
        if (row->property("bindingID").toString().toStdString() == bindingID && shown(row, root)) return row;
    return nullptr;
}

QString stateOf(const QWidget* row, const char* name) {
    const QLabel* label = row ? row->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    return label ? textOf(label) : QString("<no row>");
}

}  // namespace

TEST(BindingRows, EachRowTellsHowItsBindingIsDoingAndOpensItsFolder) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    MenuBarStatusView panel(h.vm());
    w.resize(760, 760);
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    const QString docs = h.makeLocalFolder("Docs", {{"a.txt", "a"}});
    const QString gone = h.makeLocalFolder("Gone");
    h.addBinding(docs, "Docs");
    h.addBinding(gone, "Gone");
    ASSERT_EQ(h.vm().syncFolders().size(), 2u);
    const std::string docsID = h.vm().syncFolders()[0].id, goneID = h.vm().syncFolders()[1].id;
    settle();
    EXPECT_EQ(stateOf(rowOf(w, "bindingRow", docsID), "bindingState"), uitexts::bindingNotSyncedYet);
    ASSERT_TRUE(QDir(gone).removeRecursively());  // as an unplugged disk would leave it

    // While a binding's pass runs, its own row says so, and only its row.
    QStringList whileSyncing;
    QObject::connect(&h.vm(), &DesktopViewModel::bindingStatesChanged, &w, [&] {
        const auto& states = h.vm().bindingStates();
        if (states.contains(docsID) && states.at(docsID).syncing)
            whileSyncing << stateOf(rowOf(w, "bindingRow", docsID), "bindingState")
                         << stateOf(rowOf(w, "bindingRow", goneID), "bindingState");
    });
    ASSERT_TRUE(h.runCycle());
    settle();
    ASSERT_EQ(whileSyncing.size(), 2);
    EXPECT_TRUE(whileSyncing[0].startsWith(uitexts::bindingSyncingNow)) << whileSyncing[0].toStdString();
    EXPECT_EQ(whileSyncing[1], uitexts::bindingNotSyncedYet);

    // Afterwards: the time of the full pass on one, the failure on the other.
    const QString docsState = stateOf(rowOf(w, "bindingRow", docsID), "bindingState");
    EXPECT_TRUE(docsState.startsWith(uitexts::bindingLastPass.arg(QString()))) << docsState.toStdString();
    const QString goneState = stateOf(rowOf(w, "bindingRow", goneID), "bindingState");
    EXPECT_EQ(goneState, h.vm().bindingStates().at(goneID).error);
    EXPECT_TRUE(goneState.contains(gone)) << goneState.toStdString();
    EXPECT_EQ(rowOf(w, "bindingRow", goneID)->findChild<QLabel*>("bindingState")->property("zeluTone").toString(),
              "error");
    // The panel names both, with the same state.
    EXPECT_EQ(stateOf(rowOf(panel, "panelBinding", docsID), "panelBindingState"), docsState);

    // The folder opens from the row and from the panel; a folder that is gone says so.
    click(rowOf(w, "bindingRow", docsID)->findChild<QPushButton*>("openFolderButton"));
    click(rowOf(panel, "panelBinding", docsID)->findChild<QPushButton*>("panelOpenFolder"));
    ASSERT_EQ(h.system().openedFiles.size(), 2u);
    EXPECT_EQ(h.system().openedFiles[0], docs);
    EXPECT_EQ(h.system().openedFiles[1], docs);
    click(rowOf(w, "bindingRow", goneID)->findChild<QPushButton*>("openFolderButton"));
    EXPECT_EQ(h.system().openedFiles.size(), 2u);
    EXPECT_EQ(h.vm().errorMessage(), texts::bindingFolderMissing);
}

TEST(BindingRows, ThirtyBindingsScrollInsideAStretchOfTheirOwn) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    MenuBarStatusView panel(h.vm());
    w.resize(760, 760);
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    for (int i = 1; i <= 30; ++i) h.addBinding(h.makeLocalFolder(QString("F%1").arg(i)), QString("F%1").arg(i));
    ASSERT_EQ(h.vm().syncFolders().size(), 30u);
    settle();

    auto* area = child<QScrollArea>(w, "bindingRowsArea");
    const QWidget* rows = area->widget();
    ASSERT_EQ(children<QWidget>(*rows, "bindingRow").size(), 30);
    EXPECT_LE(area->height(), 430);
    EXPECT_GT(rows->height(), 3 * area->height());  // the rest scrolls inside
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

    // The sections after the bindings are a short way down the form, not thirty rows.
    const QWidget* form = child<QScrollArea>(w, "formScroll")->widget();
    const QWidget* folders = child<QWidget>(w, "foldersSection");
    const QWidget* sync = child<QWidget>(w, "syncSection");
    EXPECT_LT(sync->mapTo(form, QPoint()).y() - folders->mapTo(form, QPoint()).y(), area->height() + 400);

    // The panel names a few and counts the rest.
    EXPECT_EQ(children<QWidget>(panel, "panelBinding").size(), 4);
    EXPECT_EQ(textOf(child<QLabel>(panel, "panelMoreBindings")), uitexts::panelMoreBindings.arg("26"));
}
