// The window's attention list against real passes: a conflict and a path left out stay
// listed across passes and a restart of the program, are told once, open what they
// point at, and leave the list when dismissed or when their cause is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/AttentionStore.h"
#include "sync/records/SyncTexts.h"
#include "support/UiHarness.h"
#include "support/WidgetQueries.h"
#include "ui/ContentView.h"
#include "ui/TrayItem.h"
#include "ui/MenuBarStatusView.h"
#include "ui/UiTexts.h"

using namespace zelu;
using namespace zelu::uitest;

namespace {

constexpr std::int64_t remoteTime = 1'700'000'000'000'000'000;

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QList<QWidget*> rows(const ContentView& w) {
    QList<QWidget*> shownRows;
    for (QWidget* row : children<QWidget>(w, "attentionRow"))
        if (shown(row, w)) shownRows << row;
    return shownRows;
}

QString labelIn(const QWidget* row, const char* name) {
    const QLabel* label = row->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? textOf(label) : QString();
}

// A place line: its lead, then the path exactly as it is (no direction marks in it).
QString placeIn(const QWidget* row, const char* name) {
    const QWidget* line = row->findChild<QWidget*>(QString::fromLatin1(name));
    if (!line) return {};
    const auto* path = line->findChild<ClampedLabel*>("placePath");
    const QLabel* lead = nullptr;
    for (const QLabel* label : line->findChildren<QLabel*>())
        if (label != path) lead = label;
    return (lead ? textOf(lead) : QString()) + "|" + (path ? path->fullText() : QString());
}

QPushButton* buttonIn(const QWidget* row, const char* name) {
    return row->findChild<QPushButton*>(QString::fromLatin1(name));
}

// A binding whose first pass meets a file changed on both sides: the local version is
// kept in the recovery folder, the cloud's takes its place.
struct ConflictSetup {
    explicit ConflictSetup(UiHarness& h) {
        h.service().putFile(h.userID(), "Docs/report.txt", "remote version", remoteTime);
        docs = h.makeLocalFolder("Docs", {{"report.txt", "local version"}});
        h.addBinding(docs, "Docs");
    }
    QString docs;
};

}  // namespace

TEST(AttentionList, AConflictStaysListedAcrossPassesAndARestartUntilDismissed) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.resize(760, 760);
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    const ConflictSetup setup(h);
    QSignalSpy notices(&h.vm(), &DesktopViewModel::passNotice);
    ASSERT_TRUE(h.runCycle());
    settle();

    ASSERT_EQ(h.vm().attention().size(), 1u);
    const AttentionEntry entry = h.vm().attention().front();
    EXPECT_EQ(entry.kind, AttentionEntry::Kind::Conflict);
    EXPECT_EQ(entry.path, "report.txt");
    ASSERT_FALSE(entry.copyPath.empty());
    QFile copy(setup.docs + "/" + QString::fromStdString(entry.copyPath));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << entry.copyPath;
    EXPECT_EQ(copy.readAll(), "local version");

    // Both versions' places are named, and the way to the list stays above the form.
    ASSERT_EQ(rows(w).size(), 1);
    QWidget* row = rows(w).front();
    EXPECT_EQ(placeIn(row, "attentionCloudPlace"), uitexts::attentionCloudVersion + "|report.txt");
    EXPECT_EQ(placeIn(row, "attentionKeptPlace"),
              uitexts::attentionKeptVersion + "|" + QString::fromStdString(entry.copyPath));
    EXPECT_TRUE(shown(child<QWidget>(w, "attentionBanner"), w));
    EXPECT_EQ(textOf(child<QLabel>(w, "attentionBannerText")), uitexts::attentionBanner.arg("1"));
    EXPECT_EQ(notices.size(), 1);

    // The next pass resolves nothing new: the entry stays, nothing more is told.
    ASSERT_TRUE(h.runCycle());
    settle();
    EXPECT_EQ(h.vm().attention().size(), 1u);
    EXPECT_EQ(rows(w).size(), 1);
    EXPECT_EQ(notices.size(), 1);

    // Each way leads to its own place.
    click(buttonIn(row, "attentionOpenFile"));
    click(buttonIn(row, "attentionOpenCopy"));
    ASSERT_EQ(h.system().openedFiles.size(), 2u);
    EXPECT_EQ(h.system().openedFiles[0], setup.docs + "/report.txt");
    EXPECT_EQ(h.system().openedFiles[1], setup.docs + "/" + QString::fromStdString(entry.copyPath));

    {
        // The program starts again: the entry is still there, in its window too.
        DesktopViewModel again(h.platform());
        ContentView second(again);
        second.show();
        settle();
        ASSERT_EQ(again.attention().size(), 1u);
        EXPECT_EQ(again.attention().front(), entry);
        EXPECT_EQ(rows(second).size(), 1);

        click(buttonIn(rows(second).front(), "attentionDismiss"));
        settle();
        EXPECT_TRUE(again.attention().empty());
        EXPECT_FALSE(shown(child<QWidget>(second, "attentionSection"), second));
        EXPECT_FALSE(shown(child<QWidget>(second, "attentionBanner"), second));
    }
    // Dismissed is dismissed for good: a third start lists nothing.
    DesktopViewModel third(h.platform());
    EXPECT_TRUE(third.attention().empty());
}

TEST(AttentionList, AConflictLeavesTheListWhenItsKeptVersionIsDealtWith) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    const ConflictSetup setup(h);
    ASSERT_TRUE(h.runCycle());
    ASSERT_EQ(h.vm().attention().size(), 1u);
    ASSERT_TRUE(QFile::remove(setup.docs + "/" + QString::fromStdString(h.vm().attention().front().copyPath)));

    ASSERT_TRUE(h.runCycle());
    settle();
    EXPECT_TRUE(h.vm().attention().empty());
    EXPECT_TRUE(rows(w).isEmpty());
}

TEST(AttentionList, APathLeftOutStaysWhileItIsLeftOutAndGoesWhenItCanSync) {
    UiHarness h({.paired = true});
    ContentView w(h.vm());
    w.show();
    ASSERT_TRUE(h.waitForAccount());
    // A name longer than any local file system takes.
    const std::string longName = std::string(300, 'n') + ".txt";
    h.service().putFile(h.userID(), "Docs/" + longName, "x", remoteTime);
    h.service().putFile(h.userID(), "Docs/fine.txt", "y", remoteTime);
    const QString docs = h.makeLocalFolder("Docs");
    h.addBinding(docs, "Docs");
    QSignalSpy notices(&h.vm(), &DesktopViewModel::passNotice);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(h.runCycle());
        settle();
        ASSERT_EQ(h.vm().attention().size(), 1u);
        const AttentionEntry& entry = h.vm().attention().front();
        EXPECT_EQ(entry.kind, AttentionEntry::Kind::SkippedPath);
        EXPECT_EQ(entry.path, longName);
        EXPECT_EQ(entry.detail, texts::pathTooLongDetail);
        ASSERT_EQ(rows(w).size(), 1);
        EXPECT_TRUE(labelIn(rows(w).front(), "attentionDetail").contains(QString::fromStdString(texts::pathTooLongDetail)));
    }
    // Told once, as paths left out, not once per pass.
    int skippedNotices = 0;
    for (const QList<QVariant>& notice : notices)
        if (notice[0].value<PassNotice>().kind == PassNotice::Kind::Skipped) ++skippedNotices;
    EXPECT_EQ(skippedNotices, 1);

    // Its folder opens (the binding's folder, as the path has no folder of its own).
    click(buttonIn(rows(w).front(), "attentionOpenFolder"));
    ASSERT_EQ(h.system().openedFiles.size(), 1u);
    EXPECT_EQ(h.system().openedFiles[0], docs);

    // The cause goes (the file is removed in the cloud): so does the entry.
    h.service().remove(h.userID(), "Docs/" + longName);
    ASSERT_TRUE(h.runCycle());
    settle();
    EXPECT_TRUE(h.vm().attention().empty());
    EXPECT_TRUE(rows(w).isEmpty());
}

TEST(AttentionList, EntriesGoWithTheirBindingAndTheTrayIsMarkedWhileAnyIsLeft) {
    UiHarness h({.paired = true});
    MenuBarStatusView panel(h.vm());
    TrayItem tray(h.vm(), panel);
    ASSERT_TRUE(h.waitForAccount());
    EXPECT_FALSE(tray.showsAttentionMark());
    const ConflictSetup setup(h);
    ASSERT_TRUE(h.runCycle());
    ASSERT_EQ(h.vm().attention().size(), 1u);
    EXPECT_TRUE(tray.showsAttentionMark());
    EXPECT_TRUE(tray.icon().toolTip().contains(uitexts::attentionBanner.arg("1")));

    h.vm().removeSyncFolder(QString::fromStdString(h.vm().syncFolders().front().id));
    EXPECT_TRUE(h.vm().attention().empty());
    EXPECT_FALSE(tray.showsAttentionMark());
}

TEST(AttentionList, AnUnreadableFileIsSetAsideAndTheListStartsEmpty) {
    QTemporaryDir dir;
    const QString file = dir.filePath("attention.json");
    {
        QFile broken(file);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("[{\"kind\": \"conflict\"");
    }
    const AttentionStore store(file);
    EXPECT_TRUE(store.load().empty());
    EXPECT_TRUE(QFile::exists(file + ".unreadable"));
    EXPECT_FALSE(QFile::exists(file));

    const AttentionEntry entry{.kind = AttentionEntry::Kind::Held, .bindingID = "b", .scope = "Docs", .path = {},
                               .state = {}, .detail = "12", .copyPath = {}, .count = 12,
                               .actionLabel = "go", .since = std::chrono::system_clock::time_point(
                                                        std::chrono::milliseconds(1'700'000'000'000))};
    ASSERT_TRUE(store.save({entry}));
    ASSERT_EQ(store.load().size(), 1u);
    EXPECT_EQ(store.load().front(), entry);
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}
