// Stored bindings and settings, in a real settings file of an isolated home: the JSON
// form of a binding, the legacy migration, and the types the keys are stored with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "app/AppSettings.h"
#include "platform/linux/IniSettingsStore.h"
#include "support/IsolatedHome.h"
#include "support/QtPrinters.h"

using namespace zelu;
using zelu::testing::IsolatedHome;

namespace {

// Each test gets its own home, so no stored key carries over from one test to the next. The
// helpers store() and stored() open the file by its path with plain QSettings, while load() goes
// through openUserSettings() and AppSettings. A test can therefore plant values that AppSettings
// would not write itself.
class SettingsTest : public ::testing::Test {
protected:
    // What another run of the program (or an older version) left in the file.
    void store(const QString& key, const QVariant& value) {
        // The object lives only for this call, because QSettings writes pending changes when it is
        // destroyed. The value is in the file before the test goes on to load it.
        QSettings file(userSettingsFilePath(), QSettings::IniFormat);
        file.setValue(key, value);
    }
    QVariant stored(const QString& key) { return QSettings(userSettingsFilePath(), QSettings::IniFormat).value(key); }
    SyncFolderList load() {
        auto settings = openUserSettings();
        return AppSettings(*settings).loadSyncFolders();
    }

    IsolatedHome home;
};

}  // namespace

TEST_F(SettingsTest, TheFileLivesUnderTheConfigHome) {
    EXPECT_EQ(userSettingsFilePath(), home.configHome() + "/ZELU/ZELUDesktop.conf");
}

TEST_F(SettingsTest, BindingsSurviveASaveAndLoad) {
    // Between them the two bindings hold each optional field once set and once absent, and the
    // second carries non-ASCII text, both flags off and a filled exclusion list.
    const SyncFolderList folders = {
        SyncFolderConfig{.localPath = "/home/u/Docs", .remoteName = "My Drive / Docs", .shareID = std::nullopt,
                         .remotePath = "Docs", .permission = "manage"},
        SyncFolderConfig{.localPath = "/home/u/تیم", .remoteName = "تیم (sara)", .shareID = "s-1",
                         .remotePath = std::nullopt, .permission = "comment", .isEnabled = false, .defaultIgnores = false,
                         .excludedFolders = {"Videos", "Photos/2019"}},
    };
    {
        // The inner scope closes the settings, so the checks below see what was written out rather
        // than a value still pending.
        auto settings = openUserSettings();
        AppSettings(*settings).saveSyncFolders(folders);
    }
    EXPECT_EQ(load(), folders);
    const QVariant raw = stored("syncFolders");
    EXPECT_EQ(raw.typeId(), QMetaType::QByteArray);  // a binary value, not a string
    const QByteArray json = raw.toByteArray();
    EXPECT_TRUE(json.startsWith("[{")) << json.toStdString();
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains("\"shareID\":null"));  // absent keys are left out
    // Only the second binding has excluded folders, so the key may occur once in the text of both.
    EXPECT_EQ(json.count("excludedFolders"), 1) << "an empty list is left out too";
}

// The stored object has no defaultIgnores key, and a missing key has to read as true without
// making the whole list unreadable.
TEST_F(SettingsTest, AListStoredBeforeTheBuiltInIgnoreSwitchKeepsTheListOn) {
    store("syncFolders",
          QByteArray(R"([{"id":"A","localPath":"/x","remoteName":"r","permission":"manage","isEnabled":true}])"));
    const SyncFolderList folders = load();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].defaultIgnores);
    EXPECT_EQ(folders[0].localPath, "/x");
}

TEST_F(SettingsTest, LegacyMigrationAndUnreadableLists) {
    // An absent folders or legacy value means the key is not written at all. With migrated set,
    // the single binding has to come from the legacy path. One bad element rejects the whole list:
    // "excludedFolders":["Videos",7] does not load as "Videos" alone but falls back to the legacy
    // path.
    struct Case {
        const char* name;
        std::optional<QByteArray> folders;
        std::optional<QString> legacy;
        std::size_t count;
        bool migrated;
    } cases[] = {
        {"empty list wins over legacy", QByteArray("[]"), QString("/home/u/Old"), 0, false},
        {"object without isEnabled", QByteArray(R"([{"id":"A","localPath":"/x","remoteName":"r","permission":"manage"}])"),
         QString("/home/u/Old"), 1, true},
        {"isEnabled of the wrong type",
         QByteArray(R"([{"id":"A","localPath":"/x","remoteName":"r","permission":"manage","isEnabled":"yes"}])"),
         QString("/home/u/Old"), 1, true},
        {"not JSON", QByteArray("{oops"), QString("/home/u/Old"), 1, true},
        {"an excluded folder that is not a text",
         QByteArray(R"([{"id":"A","localPath":"/x","remoteName":"r","permission":"manage","isEnabled":true,)"
                    R"("excludedFolders":["Videos",7]}])"),
         QString("/home/u/Old"), 1, true},
        {"excluded folders that are not a list",
         QByteArray(R"([{"id":"A","localPath":"/x","remoteName":"r","permission":"manage","isEnabled":true,)"
                    R"("excludedFolders":"Videos"}])"),
         QString("/home/u/Old"), 1, true},
        {"empty legacy path", std::nullopt, QString(""), 0, false},
        {"nothing stored", std::nullopt, std::nullopt, 0, false},
        {"legacy only", std::nullopt, QString("/home/u/Old/../Old"), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file keeps the keys of one case from reaching the next. "empty legacy
        // path", for instance, writes no list and must not find the one stored just before it.
        QFile::remove(userSettingsFilePath());
        if (c.folders) store("syncFolders", *c.folders);
        if (c.legacy) store("syncFolderPath", *c.legacy);
        const SyncFolderList folders = load();
        ASSERT_EQ(folders.size(), c.count);
        // The cases that skip the rest expect no bindings, and front() on an empty list is
        // undefined.
        if (!c.migrated) continue;
        const SyncFolderConfig& b = folders.front();
        // "/home/u/Old/../Old" has to come back unresolved, so this also fails if loading starts
        // to normalise paths.
        EXPECT_EQ(b.localPath, c.legacy->toStdString());  // exactly as stored
        EXPECT_EQ(b.remoteName, "My Drive");
        EXPECT_EQ(b.permission, "manage");
        EXPECT_TRUE(b.isEnabled);
        EXPECT_FALSE(b.shareID);
        EXPECT_FALSE(b.remotePath);
        // A UUID written without braces has 32 hex digits and 4 hyphens, which makes 36
        // characters. The next check demands upper case.
        EXPECT_EQ(b.id.size(), 36u);
        EXPECT_EQ(QString::fromStdString(b.id), QString::fromStdString(b.id).toUpper());
        // Loading changes nothing: the legacy key stays, an unreadable list stays.
        EXPECT_EQ(stored("syncFolderPath").toString(), *c.legacy);
        if (c.folders) {
            EXPECT_EQ(stored("syncFolders").toByteArray(), *c.folders);
        }
    }
}

TEST_F(SettingsTest, AMigratedBindingGetsAFreshIdEachStartUntilSaved) {
    store("syncFolderPath", QString("/home/u/Old"));
    // The id is copied because the list returned by load() is gone at the end of the statement.
    // Nothing is saved between the two loads, so the second one migrates again.
    const std::string first = load().front().id;
    EXPECT_NE(load().front().id, first);
}

// The same "[]" stored as a byte array wins over the legacy path and gives 0 bindings. As a string
// it does not count as a list, so the legacy path supplies 1.
TEST_F(SettingsTest, ListStoredAsAStringIsNotTheDataValue) {
    store("syncFolders", QString("[]"));
    store("syncFolderPath", QString("/home/u/Old"));
    EXPECT_EQ(load().size(), 1u);
}

TEST_F(SettingsTest, NullShareAndRemotePathReadAsAbsent) {
    store("syncFolders", QByteArray(R"([{"id":"A","localPath":"/x","remoteName":"My Drive","shareID":null,)"
                                    R"("remotePath":null,"permission":"manage","isEnabled":true}])"));
    const SyncFolderList folders = load();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_FALSE(folders[0].shareID);
    EXPECT_FALSE(folders[0].remotePath);
    // The id "A" shows that the binding came from the stored list, since a migrated one would have
    // a generated id.
    EXPECT_EQ(folders[0].id, "A");
}

TEST_F(SettingsTest, ServerURLDefaultsAndOverrides) {
    auto settings = openUserSettings();
    AppSettings app(*settings);
    EXPECT_EQ(app.serverURL(), QString(builtInServerURL));
    // Each step writes its key from outside and then opens fresh settings to read it. The keys add
    // up, so the last check has both stored and shows that serverURL wins over defaultServerURL.
    store("defaultServerURL", QString("https://drive.company.test/"));
    EXPECT_EQ(AppSettings(*openUserSettings()).serverURL(), "https://drive.company.test/");
    store("serverURL", QString("https://mine.test/"));
    EXPECT_EQ(AppSettings(*openUserSettings()).serverURL(), "https://mine.test/");
}

TEST_F(SettingsTest, LaunchAtLoginIsStoredAsABool) {
    {
        auto settings = openUserSettings();
        AppSettings(*settings).saveLaunchAtLogin(false);
    }
    // The raw text is read because a lookup through QSettings would not show how the value is
    // spelled in the file.
    QFile file(userSettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("launchAtLogin=false"));
}

// The file names the user's folders and server: only its owner may read it, from the
// first write on and across the rewrites QSettings makes; an older, readable file is
// narrowed when it is opened.
TEST_F(SettingsTest, TheFileIsReadableByItsOwnerOnly) {
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so
    // the result compares directly with an octal mode.
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    };
    ::umask(022);
    {
        auto settings = openUserSettings();
        AppSettings(*settings).saveSyncFolders({SyncFolderConfig{.localPath = "/home/u/Docs", .remoteName = "My Drive", .shareID = std::nullopt,
                                                                    .remotePath = std::nullopt, .permission = "manage"}});
        // Syncing writes the file while the settings are still open, so the mode is checked after
        // the first write and, below, after a rewrite. Under the umask of 022 a file created in
        // the ordinary way would end up 0644.
        settings->sync();
        EXPECT_EQ(modeOf(userSettingsFilePath()), 0600u);
        EXPECT_EQ(modeOf(QFileInfo(userSettingsFilePath()).absolutePath()), 0700u);
        settings->setValue("serverURL", QString("https://other.test/"));
        settings->sync();
    }
    EXPECT_EQ(modeOf(userSettingsFilePath()), 0600u);
    EXPECT_EQ(load().size(), 1u);

    ASSERT_EQ(::chmod(QFile::encodeName(userSettingsFilePath()).constData(), 0644), 0);
    // The result is dropped on purpose: opening alone has to narrow 0644 to 0600, with no value
    // written.
    openUserSettings();
    EXPECT_EQ(modeOf(userSettingsFilePath()), 0600u);
}
