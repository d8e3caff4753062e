/*
 * Checks how a tree of disc items becomes a track: which source path maps to which path on the
 * disc, which folders must be made empty, and when ISO level 3 is needed. The tests build the tree
 * below a virtual folder, hand it to trackForRootFolder and read the track that comes back. The
 * real files lie in a temporary folder that goes away with the test.
 */
#include "DiscTestSupport.h"
#include "DiscTrack.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DiscItem;
using platform::DiscMapping;
using platform::DiscTrack;

TEST(DiscTrack, TheDiscFolderBecomesTheRootOfTheDisc)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("projA/a.bif")), "cat"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("projA/a1.tar")), "one"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("real/inner/x")), "x"));

    const DiscItem::Ptr disc = DiscItem::virtualFolderWithName(QStringLiteral("Backup Disc 2024.06.01"));
    disc->setExplicitFilesystemMask(15);
    const DiscItem::Ptr projA = DiscItem::virtualFolderWithName(QStringLiteral("projA"));
    projA->addChild(DiscItem::fileWithPath(dir.filePath(QStringLiteral("projA/a.bif"))));
    projA->addChild(DiscItem::fileWithPath(dir.filePath(QStringLiteral("projA/a1.tar"))));
    disc->addChild(projA);
    disc->addChild(DiscItem::folderWithPath(dir.filePath(QStringLiteral("real"))));
    disc->addChild(DiscItem::virtualFolderWithName(QStringLiteral("empty")));

    const auto track = DiscTrack::trackForRootFolder(disc);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->volumeName(), QStringLiteral("Backup Disc 2024.06.01"));
    EXPECT_EQ(track->fileSystemMask(), 15);
    // The root's own name is in no disc path: projA lands at /projA. A virtual folder shows only
    // through the paths of its children, while a real folder is a single mapping, so real/inner/x
    // is not listed.
    const QList<DiscMapping> expected = {
        {dir.filePath(QStringLiteral("projA/a.bif")), QStringLiteral("/projA/a.bif")},
        {dir.filePath(QStringLiteral("projA/a1.tar")), QStringLiteral("/projA/a1.tar")},
        {dir.filePath(QStringLiteral("real")), QStringLiteral("/real")},
    };
    EXPECT_EQ(track->mappings(), expected);
    // A virtual folder without children has no source path to map, so it is kept in a list of its
    // own and would otherwise be missing from the disc.
    EXPECT_EQ(track->emptyFolders(), QStringList{QStringLiteral("/empty")});
    EXPECT_EQ(track->fileCount(), 3);
    EXPECT_FALSE(track->needsIsoLevel3());
}

TEST(DiscTrack, NoTrackWithoutAVirtualFolder)
{
    QTemporaryDir dir;
    EXPECT_FALSE(DiscTrack::trackForRootFolder(nullptr));
    EXPECT_FALSE(DiscTrack::trackForRootFolder(DiscItem::folderWithPath(dir.path())));
    // Having no children is no reason to refuse: the track exists and reports itself empty, unlike
    // the two roots above, which give none.
    const auto empty = DiscTrack::trackForRootFolder(DiscItem::virtualFolderWithName(QStringLiteral("Disc")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(DiscTrack, FilesOfFourGiBOrMoreNeedLevelThree)
{
    QTemporaryDir dir;
    struct Case {
        qint64 size;
        bool level3;
    };
    // The limit itself already needs level 3; one byte less does not.
    const QList<Case> cases = {{DiscTrack::Level3FileSize - 1, false}, {DiscTrack::Level3FileSize, true}};
    for (const Case& c : cases) {
        // Sparse: no space is used for the test.
        QFile big(dir.filePath(QStringLiteral("big.tar")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(big.resize(c.size));
        big.close();
        const DiscItem::Ptr disc = DiscItem::virtualFolderWithName(QStringLiteral("Disc"));
        disc->addChild(DiscItem::fileWithPath(big.fileName()));
        EXPECT_EQ(DiscTrack::trackForRootFolder(disc)->needsIsoLevel3(), c.level3) << c.size;

        // Inside a real folder as well.
        const DiscItem::Ptr withFolder = DiscItem::virtualFolderWithName(QStringLiteral("Disc"));
        // The folder is a single mapping, so the size of big.tar is found only by looking at the
        // files inside it.
        withFolder->addChild(DiscItem::folderWithPath(dir.path()));
        EXPECT_EQ(DiscTrack::trackForRootFolder(withFolder)->needsIsoLevel3(), c.level3) << c.size;
    }
}
