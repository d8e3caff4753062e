/*
 * Table-driven tests of a volume record's conversions between stored URL text and mount point, of
 * cutting texts to fixed field sizes, and of the system version read from files on the volume. The
 * URL tests cover both directions, and the second feeds its result back through strMountPoint, so
 * the two conversions have to stay inverse. The version test lays out a small volume in a
 * temporary directory and changes one item step by step, so the order of its steps matters.
 */
#include "VolumeBaseItem.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(VolumeBaseItem, MountPointFromTheStoredURL)
{
    struct Case {
        const char* url;
        const char* path; // nullptr: none
    };
    const Case cases[] = {
        {"", nullptr},
        {"file:///", "/"},
        {"file:///media/user/Backup%20Disc/", "/media/user/Backup Disc"},
        {"file:///caf%C3%A9/", "/café"},
        {"/mnt/data", "/mnt/data"},             // a plain path that reads as URL text stays as it is
        {"/mnt/with blank", ""},                // does not read as a URL
        {"/mnt/50%", ""},
        {"smb://server/share", "/share"},
        {"file://", ""},                        // no path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        VolumeBaseItem item;
        item.mountURL = c.url;
        const QString path = item.strMountPoint();
        // Null and empty are different answers: no stored URL gives a null string, while text
        // without a usable path gives an empty string that is not null.
        if (!c.path) {
            EXPECT_TRUE(path.isNull());
        } else {
            EXPECT_FALSE(path.isNull());
            EXPECT_EQ(path, QString::fromUtf8(c.path));
        }
    }
}

TEST(VolumeBaseItem, FileURLOfAMountPoint)
{
    // The URL text ends in one slash whether or not the path did. '#' and '?' must be
    // percent-encoded, or the URL would end its path there and begin a fragment or query.
    const QList<QPair<QString, QByteArray>> cases = {
        {"/", "file:///"},
        {"/media/user/Backup Disc", "file:///media/user/Backup%20Disc/"},
        {"/media/user/Backup Disc/", "file:///media/user/Backup%20Disc/"},
        {"/mnt/café", "file:///mnt/caf%C3%A9/"},
        {"/mnt/a#b?c", "file:///mnt/a%23b%3Fc/"},
        {"", ""},
    };
    for (const auto& [path, url] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(VolumeBaseItem::fileURLTextForPath(path), url);
        if (!path.isEmpty()) {
            VolumeBaseItem item;
            item.mountURL = url;
            // cleanPath drops the trailing slash of the third case, because strMountPoint gives
            // the path without it; the root stays "/".
            EXPECT_EQ(item.strMountPoint(), QDir::cleanPath(path));
        }
    }
}

TEST(VolumeBaseItem, TextsAreCutToTheirFieldAtWholeCharacters)
{
    struct Case {
        QByteArray text;
        // The size counts the ending NUL, so a field of 4 holds three bytes and a field of 1 holds
        // none.
        int size;
        QByteArray fitted;
    };
    const Case cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"a\xC3\xA9", 3, "a"},        // "é" does not fit whole
        {"a\xC3\xA9", 4, "a\xC3\xA9"},
        {QByteArray("ab\0cd", 5), 10, "ab"}, // nothing after a NUL ever counted
        {"", 5, ""},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(VolumeBaseItem::fitted(c.text, c.size), c.fitted);
    }
    EXPECT_EQ(VolumeBaseItem::fitted(QByteArray(300, 'x'), VolumeBaseItem::kNameSize).size(), 249);
}

TEST(VolumeBaseItem, SystemVolumeReadsItsVersionFromTheVolume)
{
    QTemporaryDir volume;
    ASSERT_TRUE(testsupport::writeFile(volume.filePath("System/Library/CoreServices/SystemVersion.plist"),
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                       "<key>ProductVersion</key><string>11.4</string></dict></plist>\n"));
    ASSERT_TRUE(testsupport::writeFile(volume.filePath("Library/Receipts/InstallHistory.plist"),
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                                       "<dict><key>displayName</key><string>macOS 11.4</string>"
                                       "<key>displayVersion</key><string>20F71</string>"
                                       "<key>packageIdentifiers</key><array><string>com.apple.pkg.update.os.11.4</string></array></dict>"
                                       "</array></plist>\n"));
    VolumeBaseItem item;
    item.mountURL = VolumeBaseItem::fileURLTextForPath(volume.path());
    item.role = vrSystem;
    // 11.4 is packed as 11 * 10000 + 4 * 100 = 110400.
    EXPECT_EQ(item.sysVersion().version, 110400);
    item.role = vrData; // only a System volume is asked
    EXPECT_EQ(item.sysVersion().version, 0);
    item.role = vrSystem;
    // The files still say 11.4, so getting 120000 back shows that a version already set is not
    // read again.
    item.osVersion.version = 120000; // known already
    EXPECT_EQ(item.sysVersion().version, 120000);
}
