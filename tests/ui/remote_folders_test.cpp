// The tree of a binding's remote folders, offscreen, against a real controller and the
// stand-in service: loaded from the listing, a cleared box leaves the folder out (after
// the question, when its local copy is here), a ticked box syncs it here again, and the
// folders below one left out follow it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/RemoteFoldersDialog.h"
#include "ui/UiTexts.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

std::vector<std::string> excluded(UiHarness& h) { return h.vm().syncFolders().at(0).excludedFolders; }

QTreeWidgetItem* itemAt(QTreeWidget& tree, const QString& path) {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == path) return *it;
    return nullptr;
}

// Answers the next question with its destructive button, or with cancel.
void answerNextQuestion(QTimer& timer, bool confirm) {
    QObject::connect(&timer, &QTimer::timeout, [&timer, confirm] {
        auto* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || box->objectName() != "confirmDialog") return;
        timer.stop();
        if (confirm) click(box->findChild<QPushButton*>("confirmAction"));
        else qobject_cast<QDialog*>(box)->reject();
    });
    timer.start(10);
}

}  // namespace

TEST(RemoteFolders, TheTreeLeavesFoldersOutAndSyncsThemAgain) {
    UiHarness h({.paired = true});
    ASSERT_TRUE(h.waitForAccount());
    for (const char* path : {"Docs/Music/m.mp3", "Docs/Videos/2024/v.bin", "Docs/a.txt"})
        h.service().putFile(h.userID(), path, "x", 1'700'000'000'000'000'000);
    const QString docs = h.makeLocalFolder("Docs", {{"Videos/2024/v.bin", "x"}});
    h.addBinding(docs, "Docs");
    // The window is not shown, so no sync runs: the local side stays as made here.
    ContentView w(h.vm());
    EXPECT_EQ(child<QPushButton>(w, "chooseFoldersButton")->text(), uitexts::chooseFoldersAction);
    RemoteFoldersDialog dialog(h.vm(), QString::fromStdString(h.vm().syncFolders().at(0).id));
    dialog.show();
    auto* tree = child<QTreeWidget>(dialog, "remoteFolderTree");
    ASSERT_TRUE(waitUntil([&] { return tree->topLevelItemCount() > 0; }));
    ASSERT_EQ(tree->topLevelItemCount(), 2) << "Music and Videos; files are not shown";
    for (const char* path : {"Music", "Videos", "Videos/2024"}) {
        ASSERT_NE(itemAt(*tree, path), nullptr) << path;
        EXPECT_EQ(itemAt(*tree, path)->checkState(0), Qt::Checked) << path;
    }
    EXPECT_EQ(itemAt(*tree, "Videos/2024")->parent(), itemAt(*tree, "Videos"));

    itemAt(*tree, "Music")->setCheckState(0, Qt::Unchecked);  // nothing of it is here: no question
    EXPECT_EQ(excluded(h), std::vector<std::string>{"Music"});

    QTimer cancel;
    answerNextQuestion(cancel, /*confirm=*/false);
    itemAt(*tree, "Videos")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(excluded(h), std::vector<std::string>{"Music"});
    EXPECT_EQ(itemAt(*tree, "Videos")->checkState(0), Qt::Checked) << "the box shows what was kept";
    EXPECT_TRUE(QFileInfo::exists(docs + "/Videos/2024/v.bin"));

    QTimer confirm;
    answerNextQuestion(confirm, /*confirm=*/true);
    itemAt(*tree, "Videos")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(excluded(h), (std::vector<std::string>{"Music", "Videos"}));
    EXPECT_FALSE(QFileInfo::exists(docs + "/Videos"));
    QTreeWidgetItem* below = itemAt(*tree, "Videos/2024");
    EXPECT_EQ(below->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(below->flags() & Qt::ItemIsEnabled) << "it follows the folder above it";

    itemAt(*tree, "Videos")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(excluded(h), std::vector<std::string>{"Music"});
    EXPECT_EQ(below->checkState(0), Qt::Checked);
    EXPECT_TRUE(below->flags() & Qt::ItemIsEnabled);
}
