/*
 * Checks the CBackupContainer helpers that need no container object: they work on names, paths and
 * files alone, from numbering archive volumes to making folders for a path. The calls are static,
 * so the custom temporary folder and the missing-file prompter set here would outlive their test;
 * the tests that change them put them back at their end. Files are made below a QTemporaryDir,
 * which removes them when the test is left.
 */
#include "CBackupContainer.h"

#include "platform/NetworkMounts/NetworkMounts.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ArchiveContainerFiles, VolumeExtensions)
{
    // The number is written in base 26 with "a" as zero, padded to the letter count: 675 = 25*26 +
    // 25 gives "azz", and 676 carries into "baa". The range ends nine short of all combinations:
    // 26*26*26 - 9 = 17567, so 17566 ("zzq") is the last with three letters, and 26*26 - 9 = 667
    // makes 666 ("zq") the last with two.
    const struct {
        qint64 part;
        int letters;
        const char* extension;
    } cases[] = {
        {0, 3, "aaa"}, {1, 3, "aab"}, {25, 3, "aaz"}, {26, 3, "aba"}, {675, 3, "azz"}, {676, 3, "baa"},
        {17566, 3, "zzq"}, {17567, 3, ""}, {20000, 3, ""}, {-1, 3, ""}, {0, 2, "aa"}, {666, 2, "zq"}, {667, 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBackupContainer::getMultivolumeArchiveExtensionByNumber(c.part, c.letters), c.extension)
            << c.part << "/" << c.letters;
}

TEST(ArchiveContainerFiles, CountSizeAndDeleteVolumes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stem = dir.path() + "/full_P_2024-01-01_10-00-00_lp.tgz";
    // The volumes differ in size (aaa 5 bytes, aab 7, aac 3), so a sum shows which of them were
    // counted.
    ASSERT_TRUE(testsupport::writeFile(stem + ".aaa", "12345"));
    ASSERT_TRUE(testsupport::writeFile(stem + ".aac", "123"));
    // aab is missing: one volume counts, whatever follows.
    EXPECT_EQ(CBackupContainer::getExistentArchiveFilesNumber("full_P_2024-01-01_10-00-00_lp.tgz", dir.path(), true), 1);
    ASSERT_TRUE(testsupport::writeFile(stem + ".aab", "1234567"));
    // A ".cnt3" ending names the set of three volumes, a ".aaa" ending one volume. Finding no file
    // gives 0, while an empty name or folder is an error and gives -1.
    EXPECT_EQ(CBackupContainer::getExistentArchiveFilesNumber("full_P_2024-01-01_10-00-00_lp.tgz.cnt3", dir.path(), true), 3);
    EXPECT_EQ(CBackupContainer::getExistentArchiveFilesNumber("full_P_2024-01-01_10-00-00_lp.tgz.aaa", dir.path(), false), 1);
    EXPECT_EQ(CBackupContainer::getExistentArchiveFilesNumber("nothing", dir.path(), false), 0);
    EXPECT_EQ(CBackupContainer::getExistentArchiveFilesNumber(QString(), dir.path(), false), -1);
    EXPECT_EQ(CBackupContainer::getExistentArchiveFilesNumber("x", QString(), false), -1);

    // 5 + 7 + 3 = 15 for the set.
    EXPECT_EQ(CBackupContainer::getSizeOfFiles(stem + ".cnt3"), 15u);
    EXPECT_EQ(CBackupContainer::getSizeOfFiles(stem + ".cnt4"), 15u); // a missing volume counts 0
    EXPECT_EQ(CBackupContainer::getSizeOfFiles(stem + ".aab"), 7u);
    EXPECT_EQ(CBackupContainer::getSizeOfFiles(QString()), 0u);

    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/other.tgz", "x"));
    // ".cnt2" covers the first two volumes only, so aac must survive this call although it has the
    // same stem.
    CBackupContainer::deleteArcFiles(stem + ".cnt2");
    EXPECT_FALSE(QFile::exists(stem + ".aaa"));
    EXPECT_FALSE(QFile::exists(stem + ".aab"));
    EXPECT_TRUE(QFile::exists(stem + ".aac"));
    CBackupContainer::deleteArcFiles(stem + ".aac");
    EXPECT_FALSE(QFile::exists(stem + ".aac"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/other.tgz"));
}

TEST(ArchiveContainerFiles, PathTests)
{
    // The switch is static, so it is set here rather than taken as some earlier test left it. The
    // match is on the whole path: "/tmp" is hidden, but "/tmp/x" and even "/tmp/" are not.
    CBackupContainer::setUseCustomTmpFolder(false);
    const struct {
        const char* path;
        bool hidden;
    } cases[] = {
        {"/tmp", true}, {"/tmp/x", false}, {"/usr", true}, {"/private", true}, {"/dev", true},
        {"/home", false}, {"tmp", false}, {"/tmp/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBackupContainer::isHiddenByPath(c.path), c.hidden) << c.path;

    QTemporaryDir custom;
    CBackupContainer::setCustomTmpFolderPath(custom.path());
    // Setting the path alone hides nothing; the folder counts only while the switch is on.
    EXPECT_FALSE(CBackupContainer::isHiddenByPath(custom.path()));
    CBackupContainer::setUseCustomTmpFolder(true);
    EXPECT_TRUE(CBackupContainer::isHiddenByPath(custom.path()));
    CBackupContainer::setUseCustomTmpFolder(false);
    CBackupContainer::setCustomTmpFolderPath("/tmp");

    // The ending decides, in any case of letters, and nothing has to exist on disk. A path inside
    // a bundle ("/a.app/b") is not a bundle itself, nor is a name without the dot ("/a/app").
    for (const char* bundle : {"/a/X.app", "/a/y.BUNDLE", "z.framework", "p.plugin", "k.kext", "i.Pkg", "c.palette", "d.band"})
        EXPECT_TRUE(CBackupContainer::isPathBundle(bundle)) << bundle;
    for (const char* plain : {"/a/x", "/a/app", "x.apps", "/a.app/b"})
        EXPECT_FALSE(CBackupContainer::isPathBundle(plain)) << plain;
}

TEST(ArchiveContainerFiles, ProjectFileNames)
{
    EXPECT_EQ(CBackupContainer::QVProjectTreeFileName("/w/Backups/P_1.bih"), "/w/Backups/P_1.bif");
    // Only the last ending is exchanged, so the dot inside "P.x_1" stays.
    EXPECT_EQ(CBackupContainer::QVProjectHeaderFileName("/w/Backups/P.x_1.bif"), "/w/Backups/P.x_1.bih");
    EXPECT_EQ(CBackupContainer::QVProjectSBPermFileName("P_1.bif"), "P_1.bip");
    EXPECT_TRUE(CBackupContainer::matchFileAsBIF("/w/P.BIF"));
    EXPECT_TRUE(CBackupContainer::matchFileAsBIF("/w/P.bifx"));
    EXPECT_FALSE(CBackupContainer::matchFileAsBIF("/w/P.bih"));
    EXPECT_EQ(CBackupContainer::getBackupNameFromPath("/w/My Proj_1.bifx"), "My Proj_1");
    EXPECT_EQ(CBackupContainer::getBackupNameFromPath("/w/My Proj_1.bih"), QString());
}

TEST(ArchiveContainerFiles, MissingFileQuestion)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/gone";
    const QString present = dir.path() + "/here";
    ASSERT_TRUE(testsupport::writeFile(present, "x"));
    // With no prompter there is nobody to ask: a missing file is skipped if the caller wants no
    // question, and aborts if it does.
    CBackupContainer::setMissingFilePrompter(nullptr);
    EXPECT_EQ(CBackupContainer::checkFileExisting(present, true), CBackupContainer::feFound);
    EXPECT_EQ(CBackupContainer::checkFileExisting(missing, false), CBackupContainer::feSkip);
    EXPECT_EQ(CBackupContainer::checkFileExisting(missing, true), CBackupContainer::feAbort);

    // Retry while the file is missing, the file appears, the next retry finds it.
    QStringList asked;
    int round = 0;
    // Answer 0 means retry. The first answer leaves the file missing, the second comes after
    // writing it, so the check that follows succeeds and exactly two questions were asked.
    CBackupContainer::setMissingFilePrompter([&](const QString& title, const QString& message) {
        asked << title + "|" + message;
        if (++round == 2)
            testsupport::writeFile(missing, "now");
        return 0;
    });
    EXPECT_EQ(CBackupContainer::checkFileExisting(missing, true), CBackupContainer::feFound);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0), "File \"" + missing + "\" has not found.|Make sure the file is located in specified directory");

    asked.clear();
    for (const auto& [button, answer] : {std::pair{1, CBackupContainer::feAbort}, std::pair{2, CBackupContainer::feSkip},
                                        std::pair{-1, CBackupContainer::feAbort}}) {
        // Button 1 aborts, 2 skips, and -1, which is no button, counts as abort. The button is
        // copied into the lambda by name because C++17 cannot capture a structured binding
        // directly.
        CBackupContainer::setMissingFilePrompter([&, button = button](const QString& title, const QString& message) {
            asked << title + "|" + message;
            return button;
        });
        // A path below the mount root may lie on a removable disc, so the message gains a line
        // about changing it.
        const QString disc = platform::NetworkMounts::mountRoot() + "/Backup Disc/full.tgz.aaa";
        EXPECT_EQ(CBackupContainer::checkFileExisting(disc, true), answer);
        EXPECT_TRUE(asked.last().endsWith("\nMaybe you have to change the disc."));
    }
    // The prompter refers to local variables of this test and must not stay set after they are
    // gone.
    CBackupContainer::setMissingFilePrompter(nullptr);
}

TEST(ArchiveContainerFiles, CreatePathFoldersFromALevel)
{
    QTemporaryDir dir;
    // Levels count path components from 1. For a temp folder "/tmp/abc" base is 2, "Volume" is
    // component 3 and "a" is component 4 = base + 2, the first that may be made.
    const int base = int(dir.path().split('/', Qt::SkipEmptyParts).size()); // components of the temp folder
    const QString volume = dir.path() + "/Volume";
    // The volume's own folder (level base + 1) is missing and may not be made: nothing is made.
    CBackupContainer::createPathFolders(volume + "/a/b", false, base + 2);
    EXPECT_FALSE(QFile::exists(volume));
    ASSERT_TRUE(QDir().mkdir(volume));
    CBackupContainer::createPathFolders(volume + "/a/b", false, base + 2);
    EXPECT_TRUE(QFileInfo(volume + "/a/b").isDir());
    // Level 0 lets any missing component be made.
    CBackupContainer::createPathFolders(dir.path() + "/c/d", false, 0);
    EXPECT_TRUE(QFileInfo(dir.path() + "/c/d").isDir());
}

} // namespace
