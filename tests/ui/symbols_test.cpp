// Every symbol the program names has a drawing of its own, painted in the colour asked.
#include <gtest/gtest.h>

#include <QImage>

#include "app/AppTexts.h"
#include "sync/records/SyncRecords.h"
#include "sync/records/SyncTexts.h"
#include "ui/SymbolIcons.h"

using namespace zelu;

namespace {

// The colour of the most opaque pixel: the drawing's own colour.
QColor inkOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha()) best = c;
        }
    return best;
}

}  // namespace

TEST(Symbols, EveryNamedSymbolHasATintableDrawing) {
    std::vector<QString> names = {texts::symbolWarning, texts::symbolSyncing, texts::symbolReady, texts::symbolIdle,
                                  "person.badge.key.fill", "folder.badge.plus", "minus.circle"};
    // The symbols of status lines, from every state a pass can record.
    for (const std::string& state :
         {texts::uploaded, texts::downloaded, texts::folderUpload, texts::folderDownload, texts::inSync,
          texts::localOnly, texts::restored, texts::folderRestore, texts::movedToTrash, texts::folderMovedToTrash,
          texts::deletedFromCloud, texts::kindConflict, texts::initialConflict, texts::conflict,
          texts::accessConflict, texts::deletionConflict, texts::folderDeletionConflict, texts::unsafeRemotePath}) {
        FileSyncStatus line;
        line.state = state;
        names.push_back(QString::fromStdString(line.symbol()));
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(hasSymbol(name));
        const QPixmap pixmap = symbolPixmap(name, QColor(0xf2, 0x8c, 0x00), 24);
        ASSERT_FALSE(pixmap.isNull());
        const QColor ink = inkOf(pixmap);
        EXPECT_EQ(ink.alpha(), 255);
        EXPECT_EQ(ink.rgb() & 0xffffff, QColor(0xf2, 0x8c, 0x00).rgb() & 0xffffff);
        EXPECT_FALSE(symbolIcon(name, Qt::blue).isNull());
    }
}

TEST(Symbols, UnknownNamesAndTheAppIcon) {
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    EXPECT_TRUE(symbolPixmap("no.such.symbol", Qt::red, 16).isNull());
    EXPECT_FALSE(hasSymbol("app-icon"));  // not a tintable symbol
    EXPECT_FALSE(appIconPixmap(42).isNull());
    EXPECT_FALSE(appIcon().isNull());
}
