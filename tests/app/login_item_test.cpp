// Launch at login as a real XDG autostart entry in an isolated config folder, switched
// through the controller; the entry's Exec quoting and hidden flag as tables.
#include "support/ControllerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/AppTexts.h"
#include "platform/linux/XdgAutostartLoginItem.h"

using namespace zelu;
using namespace zelu::testing;

namespace {

// Switches launch at login through the controller and checks the autostart entry on disk, the
// stored setting and the message shown. The entry file decides the state at start-up, so tests
// write or block it before start() and call stop() before starting again. One test replaces the
// real login item with a stub that never gets past waiting for approval. The tables at the end
// check the text rules for the entry without a controller.
class LoginItemTest : public ControllerFixture {
protected:
    QString entryPath() const { return home.configHome() + "/autostart/zelu-desktop.desktop"; }
    void writeEntry(const QString& text) {
        QDir().mkpath(QFileInfo(entryPath()).absolutePath());
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // An entry that is missing or cannot be opened reads as an empty string.
    QString readEntry() const {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Registers fine but the system wants the user's approval first.
class ApprovalPendingLoginItem : public LoginItem {
public:
    // Registering leads only to RequiresApproval, so the controller never sees the item as
    // enabled.
    Status status() const override { return registered ? Status::RequiresApproval : Status::NotRegistered; }
    void registerItem() override { registered = true; }
    void unregisterItem() override { registered = false; }
    bool registered = false;
};

}  // namespace

TEST_F(LoginItemTest, SwitchingOnAndOffWritesAndRemovesTheEntry) {
    DesktopViewModel& m = start();
    EXPECT_FALSE(m.launchAtLogin());
    // The default path must fall inside the test's own config folder; otherwise the test would
    // write to the real user's autostart.
    EXPECT_EQ(XdgAutostartLoginItem::defaultEntryPath(), entryPath());

    m.setLaunchAtLogin(true);
    EXPECT_TRUE(m.launchAtLogin());
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_EQ(storedSetting("launchAtLogin").toString(), "true");
    const QString entry = readEntry();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    // The newlines on both sides make this match a whole line. Exec takes the quoted form, while
    // TryExec is a plain string value with escapes only.
    EXPECT_TRUE(entry.contains("\nExec=" + desktopEntryExec(QCoreApplication::applicationFilePath()) + "\n"));
    EXPECT_TRUE(entry.contains("\nTryExec=" + desktopEntryString(QCoreApplication::applicationFilePath()) + "\n"))
        << entry.toStdString();

    m.setLaunchAtLogin(false);
    EXPECT_FALSE(m.launchAtLogin());
    EXPECT_EQ(m.errorMessage(), "");
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_EQ(storedSetting("launchAtLogin").toString(), "false");
}

TEST_F(LoginItemTest, StartUpReadsTheSystemStateNotTheSetting) {
    storeSetting("launchAtLogin", true);
    // The setting says true but there is no entry, so the switch shows off.
    EXPECT_FALSE(start().launchAtLogin());
    stop();
    writeEntry("[Desktop Entry]\nType=Application\nExec=zelu\n");
    EXPECT_TRUE(start().launchAtLogin());
    stop();
    // In an autostart entry Hidden=true means the same as no entry at all, so the file's existence
    // alone is not enough.
    writeEntry("[Desktop Entry]\nType=Application\nExec=zelu\nHidden=true\n");
    EXPECT_FALSE(start().launchAtLogin());
}

TEST_F(LoginItemTest, SwitchingOnReplacesAHiddenEntry) {
    writeEntry("[Desktop Entry]\nType=Application\nExec=old\nHidden=true\n");
    DesktopViewModel& m = start();
    m.setLaunchAtLogin(true);
    EXPECT_TRUE(m.launchAtLogin());
    // The old entry is replaced as a whole; a Hidden line left behind would keep the launch
    // switched off.
    EXPECT_FALSE(readEntry().contains("Hidden"));
}

TEST_F(LoginItemTest, AFailureIsReportedAndNothingStored) {
    // A file where the autostart folder should be: the entry cannot be written.
    QFile blocker(home.configHome() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DesktopViewModel& m = start();
    m.setLaunchAtLogin(true);
    EXPECT_FALSE(m.launchAtLogin());
    EXPECT_TRUE(m.errorMessage().startsWith(texts::loginItemFailedPrefix)) << m.errorMessage().toStdString();
    // Longer than the prefix, so a reason follows it.
    EXPECT_GT(m.errorMessage().size(), texts::loginItemFailedPrefix.size());
    EXPECT_FALSE(storedSetting("launchAtLogin").isValid());
}

TEST_F(LoginItemTest, ApprovalStillNeededShowsTheHint) {
    // Has to be set before start(), when the controller is built with its login item.
    loginItemOverride = std::make_unique<ApprovalPendingLoginItem>();
    DesktopViewModel& m = start();
    m.setLaunchAtLogin(true);
    EXPECT_FALSE(m.launchAtLogin());
    EXPECT_EQ(m.errorMessage(), texts::loginItemNeedsApproval);
    // What is stored is the state that was reached, not the one asked for.
    EXPECT_EQ(storedSetting("launchAtLogin").toString(), "false");
    m.setLaunchAtLogin(false);
    EXPECT_EQ(m.errorMessage(), "");
}

// Two layers apply in order. Quoting puts a backslash before a quote, dollar, backtick or
// backslash, then the string escaping doubles each backslash. So a quote ends up with two
// backslashes before it, and one backslash becomes four. A percent sign is doubled because a
// single one starts a field code.
TEST(DesktopEntry, ExecQuoting) {
    struct Case {
        QString program, exec;
    } cases[] = {
        {"/usr/bin/zelu-desktop", R"("/usr/bin/zelu-desktop")"},
        {"/opt/My Apps/zelu", R"("/opt/My Apps/zelu")"},
        {"/opt/100%/zelu", R"("/opt/100%%/zelu")"},
        {R"(/opt/a"b$c`d\e/zelu)", R"("/opt/a\\"b\\$c\\`d\\\\e/zelu")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(desktopEntryExec(c.program), c.exec);
    }
}

// Only the string layer: a backslash is doubled, line breaks and tabs become letter escapes, and a
// leading space becomes \s because it would otherwise be lost on reading. Quotes and inner spaces
// stay as they are.
TEST(DesktopEntry, StringEscapes) {
    struct Case {
        QString text, value;
    } cases[] = {
        {"/usr/bin/zelu-desktop", "/usr/bin/zelu-desktop"},
        {"/opt/My Apps/100%/zelu", "/opt/My Apps/100%/zelu"},  // no field codes outside Exec
        {R"(/opt/a"b\c/zelu)", R"(/opt/a"b\\c/zelu)"},
        {"/opt/line\nbreak\tand\rreturn", R"(/opt/line\nbreak\tand\rreturn)"},
        {" lead", R"(\slead)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(desktopEntryString(c.text), c.value);
    }
}

// The flag counts only as a key of the [Desktop Entry] group. Spaces around the equals sign are
// allowed, while a comment line or the same key in a later group has no effect.
TEST(DesktopEntry, HiddenFlag) {
    struct Case {
        const char* text;
        bool hidden;
    } cases[] = {
        {"[Desktop Entry]\nHidden=true\n", true},
        {"[Desktop Entry]\nHidden = true\n", true},
        {"[Desktop Entry]\nHidden=false\n", false},
        {"[Desktop Entry]\nName=x\n", false},
        {"[Desktop Entry]\n# Hidden=true\n", false},
        {"[Desktop Entry]\nName=x\n[Desktop Action y]\nHidden=true\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(desktopEntryIsHidden(QString::fromUtf8(c.text)), c.hidden);
    }
}
