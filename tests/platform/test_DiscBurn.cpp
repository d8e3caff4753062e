/*
 * Tests writing project folders to a disc image with xorriso, from the argument list to the files
 * read back. The helpers build a tree of DiscItem folders, turn it into a DiscTrack and hand that
 * to a DiscBurn, whose properties must be set before writeTrack() starts the job. The result is
 * judged by the job's state and error text and by extracting the image again, so a burn that
 * reports success but loses files is caught. Most targets are plain image files; one test uses a
 * loop device because its capacity is fixed.
 */
#include "DiscBurn.h"
#include "DiscErase.h"
#include "DiscTestSupport.h"
#include "ScopedImages.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DiscBurn;
using platform::DiscDevice;
using platform::DiscItem;
using platform::DiscMediaState;
using platform::DiscTrack;

namespace {

// A disc folder with one virtual folder per project folder, holding the project's real files.
DiscItem::Ptr discFolder(const QString& name, const QStringList& projectFolders)
{
    DiscItem::Ptr disc = DiscItem::virtualFolderWithName(name);
    disc->setExplicitFilesystemMask(15);
    for (const QString& path : projectFolders) {
        DiscItem::Ptr project = DiscItem::folderWithPath(path);
        project->setExplicitFilesystemMask(15);
        // Reads the folder's entries into child nodes at this point, so a file deleted later still
        // has its node in the tree.
        project->makeVirtual();
        disc->addChild(project);
    }
    return disc;
}

// A failed conversion is recorded as a test failure and gives an empty track, which writeTrack()
// refuses, so callers need no check of their own.
DiscTrack trackOf(const DiscItem::Ptr& folder)
{
    const auto track = DiscTrack::trackForRootFolder(folder);
    EXPECT_TRUE(track);
    return track.value_or(DiscTrack());
}

// Gives false both when the track is refused at the start and when the job ran and failed; callers
// tell more from stateName() and errorText(). Running past 120 seconds is recorded as a test
// failure in its own right.
bool burn(DiscBurn& burn, const DiscTrack& track)
{
    if (!burn.writeTrack(track))
        return false;
    EXPECT_TRUE(burn.waitForFinished(120000));
    return burn.succeeded();
}

// Gives each test its own temporary folder with three small projects and the path of an image that
// does not exist yet. The files differ in size and fill byte, so swapped or cut contents show up
// in a comparison. The name in projC starts with a dash and holds a space and quotes, to prove
// that paths reach xorriso whole and are not taken for options.
class DiscBurnFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        image = dir.filePath(QStringLiteral("disc.img"));
        ASSERT_TRUE(disctest::writeSizedFile(dir.filePath(QStringLiteral("src/projA/projA.bif")), 3000, 'c'));
        ASSERT_TRUE(disctest::writeSizedFile(dir.filePath(QStringLiteral("src/projA/projA_1.tar")), 70000, 'a'));
        ASSERT_TRUE(disctest::writeSizedFile(dir.filePath(QStringLiteral("src/projB/projB_1.tar")), 50000, 'b'));
        ASSERT_TRUE(disctest::writeSizedFile(dir.filePath(QStringLiteral("src/projC/-dash name \"q\".tar")), 1000, 'd'));
    }

    QString src(const QString& p) const { return dir.filePath(QStringLiteral("src/") + p); }

    QMap<QString, QByteArray> readBack()
    {
        // Each read extracts into a new folder, out1, then out2, so files from an earlier read
        // cannot turn up in a later result.
        const QString out = dir.filePath(QStringLiteral("out%1").arg(++reads));
        QByteArray log;
        EXPECT_TRUE(disctest::extractDisc(image, out, &log)) << log.toStdString();
        return disctest::filesBelow(out);
    }

    QTemporaryDir dir;
    // The target that readBack() extracts; the loop device test points it at the device instead of
    // a file.
    QString image;
    int reads = 0;
};

} // namespace

TEST(DiscBurnArguments, PropertiesChooseHowTheDiscIsWritten)
{
    // Only the argument list is built here; nothing is written, so the paths need not exist.
    const DiscTrack track(QStringLiteral("Backup Disc 2024.06.01"),
                          {{QStringLiteral("/a/x.tar"), QStringLiteral("/proj/x.tar")}}, 15);
    const QStringList tail = {QStringLiteral("-volid"), QStringLiteral("Backup Disc 2024.06.01"), QStringLiteral("-map"),
                              QStringLiteral("/a/x.tar"), QStringLiteral("/proj/x.tar"), QStringLiteral("-commit")};
    struct Case {
        bool appendable;
        bool overwrite;
        QStringList head;
    };
    // Appending takes precedence: with it on, the overwrite setting changes nothing. -dev loads
    // the existing session and writes to the same drive, so old files stay, while -outdev starts
    // from an empty tree. Without appending the disc is closed, and -blank as_needed is added only
    // when overwriting is allowed.
    const QList<Case> cases = {
        {true, true, {"-dev", "stdio:/m.img", "-close", "off", "-joliet", "on"}},
        {true, false, {"-dev", "stdio:/m.img", "-close", "off", "-joliet", "on"}},
        {false, true, {"-outdev", "stdio:/m.img", "-blank", "as_needed", "-close", "on", "-joliet", "on"}},
        {false, false, {"-outdev", "stdio:/m.img", "-close", "on", "-joliet", "on"}},
    };
    for (const Case& c : cases) {
        DiscBurn burn(DiscDevice::stdioFile(QStringLiteral("/m.img")));
        burn.setBurnProperty(DiscBurn::appendableKey(), c.appendable);
        burn.setBurnProperty(DiscBurn::overwriteKey(), c.overwrite);
        // The whole list is compared, order included, because xorriso carries out its commands in
        // turn and -commit has to follow the mappings.
        EXPECT_EQ(burn.argumentsForTrack(track), c.head + tail) << c.appendable << c.overwrite;
    }
}

TEST(DiscBurnArguments, LargeFilesJolietAndEmptyFolders)
{
    DiscBurn burn(DiscDevice::recorder(QStringLiteral("/dev/sr0")));
    // The size given is exactly the limit, which already calls for ISO 9660 level 3; the track
    // further down is one byte smaller and must not ask for it. The mask of 1 also turns Joliet
    // off, where 15 in the test above turns it on.
    const DiscTrack big(QStringLiteral("V"), {{QStringLiteral("/a/big.tar"), QStringLiteral("/big.tar")}}, 1,
                        DiscTrack::Level3FileSize);
    const QStringList args = burn.argumentsForTrack(big);
    EXPECT_EQ(args.mid(0, 2), (QStringList{QStringLiteral("-outdev"), QStringLiteral("/dev/sr0")}));
    const qsizetype compliance = args.indexOf(QStringLiteral("-compliance"));
    // indexOf() gives -1 for a missing option, and the lookup below would then read the first
    // argument instead.
    ASSERT_GE(compliance, 0);
    EXPECT_EQ(args.value(compliance + 1), QStringLiteral("iso_9660_level=3"));
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("-joliet")) + 1), QStringLiteral("off"));

    const DiscTrack small(QStringLiteral("V"), {{QStringLiteral("/a/s.tar"), QStringLiteral("/s.tar")}}, 3,
                          DiscTrack::Level3FileSize - 1);
    EXPECT_FALSE(burn.argumentsForTrack(small).contains(QStringLiteral("-compliance")));
}

TEST_F(DiscBurnFiles, ASecondSessionIsAppendedAndEverythingReadsBack)
{
    DiscBurn first(DiscDevice::stdioFile(image));
    first.setBurnProperty(DiscBurn::appendableKey(), true);
    first.setBurnProperty(DiscBurn::overwriteKey(), true);
    // Starts outside the range of percentages, so a final 100 proves that the signal was emitted.
    double lastPercent = -1;
    QObject::connect(&first, &DiscBurn::progressChanged, [&lastPercent](double p) { lastPercent = p; });
    ASSERT_TRUE(burn(first, trackOf(discFolder(QStringLiteral("Backup Disc 2024.06.01"),
                                               {src(QStringLiteral("projA")), src(QStringLiteral("projB"))}))))
        << first.errorText().toStdString();
    EXPECT_EQ(first.stateName(), QStringLiteral("done"));
    EXPECT_EQ(first.percentDone(), 100);
    EXPECT_EQ(lastPercent, 100);

    // Keys are paths relative to the root of the disc, one folder per project.
    QMap<QString, QByteArray> expected = {
        {QStringLiteral("projA/projA.bif"), testsupport::readFile(src(QStringLiteral("projA/projA.bif")))},
        {QStringLiteral("projA/projA_1.tar"), testsupport::readFile(src(QStringLiteral("projA/projA_1.tar")))},
        {QStringLiteral("projB/projB_1.tar"), testsupport::readFile(src(QStringLiteral("projB/projB_1.tar")))},
    };
    EXPECT_TRUE(disctest::sameFiles(readBack(), expected));
    EXPECT_EQ(disctest::volumeIdOf(image), QStringLiteral("Backup Disc 2024.06.01"));

    // The second tree holds only projC, so projA and projB can be read back only if the first
    // session was kept, even with overwriting allowed.
    DiscBurn second(DiscDevice::stdioFile(image));
    second.setBurnProperty(DiscBurn::appendableKey(), true);
    second.setBurnProperty(DiscBurn::overwriteKey(), true);
    ASSERT_TRUE(burn(second, trackOf(discFolder(QStringLiteral("Backup Disc 2024.06.02"), {src(QStringLiteral("projC"))}))))
        << second.errorText().toStdString();
    expected.insert(QStringLiteral("projC/-dash name \"q\".tar"),
                    testsupport::readFile(src(QStringLiteral("projC/-dash name \"q\".tar"))));
    EXPECT_TRUE(disctest::sameFiles(readBack(), expected));
    // The newest session's volume name is the one the disc now shows.
    EXPECT_EQ(disctest::volumeIdOf(image), QStringLiteral("Backup Disc 2024.06.02"));

    const auto media = DiscDevice::stdioFile(image).mediaInfo();
    EXPECT_EQ(media.sessions, 2);
    EXPECT_EQ(media.state, DiscMediaState::Appendable);
}

TEST_F(DiscBurnFiles, WithoutAppendingAUsedDiscIsOverwrittenOnlyWhenAllowed)
{
    DiscBurn first(DiscDevice::stdioFile(image));
    first.setBurnProperty(DiscBurn::appendableKey(), true);
    ASSERT_TRUE(burn(first, trackOf(discFolder(QStringLiteral("Disc One"), {src(QStringLiteral("projA"))}))));

    DiscBurn refused(DiscDevice::stdioFile(image));
    // The later burns leave the appendable key unset, and the image already holds a session. With
    // overwriting off nothing may blank it, so the burn has to fail.
    refused.setBurnProperty(DiscBurn::overwriteKey(), false);
    EXPECT_FALSE(burn(refused, trackOf(discFolder(QStringLiteral("Disc Two"), {src(QStringLiteral("projB"))}))));
    EXPECT_EQ(refused.stateName(), QStringLiteral("failed"));
    EXPECT_FALSE(refused.errorText().isEmpty());
    EXPECT_TRUE(readBack().contains(QStringLiteral("projA/projA_1.tar"))) << "the disc is left as it was";

    DiscBurn overwrite(DiscDevice::stdioFile(image));
    overwrite.setBurnProperty(DiscBurn::overwriteKey(), true);
    ASSERT_TRUE(burn(overwrite, trackOf(discFolder(QStringLiteral("Disc Two"), {src(QStringLiteral("projB"))}))))
        << overwrite.errorText().toStdString();
    // Compares the complete list of names, so anything left over from the first disc would fail
    // the test.
    EXPECT_EQ(readBack().keys(), QStringList{QStringLiteral("projB/projB_1.tar")});
}

TEST_F(DiscBurnFiles, FailuresAreReportedWithXorrisosReason)
{
    // The folder of this image does not exist, so the image cannot be created.
    DiscBurn nowhere(DiscDevice::stdioFile(QStringLiteral("/nonexistent/mellorin/disc.img")));
    nowhere.setBurnProperty(DiscBurn::appendableKey(), true);
    EXPECT_FALSE(burn(nowhere, trackOf(discFolder(QStringLiteral("Disc"), {src(QStringLiteral("projA"))}))));
    EXPECT_FALSE(nowhere.errorText().isEmpty());

    // A file that vanished before the burn makes the burn fail, not a disc without it.
    const DiscItem::Ptr folder = discFolder(QStringLiteral("Disc"), {src(QStringLiteral("projB"))});
    // The tree was read before the removal and still names the file, so the loss only shows when
    // the burn needs its contents.
    ASSERT_TRUE(QFile::remove(src(QStringLiteral("projB/projB_1.tar"))));
    DiscBurn missing(DiscDevice::stdioFile(image));
    missing.setBurnProperty(DiscBurn::appendableKey(), true);
    EXPECT_FALSE(burn(missing, trackOf(folder)));
    EXPECT_FALSE(missing.errorText().isEmpty());

    // An empty track is refused before any job starts, yet the state still becomes failed, so
    // callers can rely on it alone.
    DiscBurn empty(DiscDevice::stdioFile(image));
    EXPECT_FALSE(empty.writeTrack(DiscTrack()));
    EXPECT_EQ(empty.stateName(), QStringLiteral("failed"));
}

TEST_F(DiscBurnFiles, StoppingEndsTheBurnAsFailed)
{
    QFile big(src(QStringLiteral("projD/big.tar")));
    // Needed before open(), which creates a file but not its folder.
    ASSERT_TRUE(QDir().mkpath(src(QStringLiteral("projD"))));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Growing the file this way writes no data, so the test sets up quickly, yet the burn has 256
    // MiB to copy and should still be running when it is stopped.
    ASSERT_TRUE(big.resize(256 * 1024 * 1024));
    big.close();
    DiscBurn job(DiscDevice::stdioFile(image));
    job.setBurnProperty(DiscBurn::appendableKey(), true);
    ASSERT_TRUE(job.writeTrack(trackOf(discFolder(QStringLiteral("Disc"), {src(QStringLiteral("projD"))}))));
    EXPECT_TRUE(job.isRunning());
    job.stop();
    // The state and error text are read only after the job has ended, since stop() may return
    // before that.
    ASSERT_TRUE(job.waitForFinished(60000));
    EXPECT_EQ(job.stateName(), QStringLiteral("failed"));
    EXPECT_EQ(job.errorText(), QStringLiteral("Stopped by the user"));
}

TEST_F(DiscBurnFiles, EraseMakesTheDiscBlank)
{
    DiscBurn first(DiscDevice::stdioFile(image));
    first.setBurnProperty(DiscBurn::appendableKey(), true);
    ASSERT_TRUE(burn(first, trackOf(discFolder(QStringLiteral("Disc"), {src(QStringLiteral("projA"))}))));
    // Without this the blank state checked after the erase could have been there from the start.
    ASSERT_EQ(DiscDevice::stdioFile(image).mediaInfo().state, DiscMediaState::Appendable);

    platform::DiscErase erase(DiscDevice::stdioFile(image));
    ASSERT_TRUE(erase.start());
    ASSERT_TRUE(erase.waitForFinished(60000));
    EXPECT_TRUE(erase.succeeded()) << erase.errorText().toStdString();
    EXPECT_EQ(DiscDevice::stdioFile(image).mediaInfo().state, DiscMediaState::Blank);

    // A blank disc needs nothing.
    platform::DiscErase again(DiscDevice::stdioFile(image));
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_TRUE(again.succeeded()) << again.errorText().toStdString();
}

TEST_F(DiscBurnFiles, AFixedSizeMediumRefusesWhatDoesNotFit)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root for a loop device";
    testsupport::ScopedLoopDevice medium(QStringLiteral("2M"));
    ASSERT_TRUE(medium.isAttached());
    const DiscDevice device = DiscDevice::stdioFile(medium.device());
    // The device has 2 MiB / 2048 = 1024 sectors, which leaves 992 for data.
    const auto media = device.mediaInfo();
    ASSERT_TRUE(media.ok) << media.error.toStdString();
    EXPECT_EQ(media.state, DiscMediaState::Blank);
    // 2 MiB less the first 32 sectors that an overwritable medium keeps for its table of contents.
    EXPECT_EQ(media.freeSectors, 1024 - 32);

    // 3 MiB takes 1536 sectors, well over the 992 that are free.
    ASSERT_TRUE(disctest::writeSizedFile(src(QStringLiteral("projE/big.tar")), 3 * 1024 * 1024, 'e'));
    DiscBurn tooMuch(device);
    tooMuch.setBurnProperty(DiscBurn::appendableKey(), true);
    EXPECT_FALSE(burn(tooMuch, trackOf(discFolder(QStringLiteral("Disc"), {src(QStringLiteral("projE"))}))));
    EXPECT_FALSE(tooMuch.errorText().isEmpty());

    // Uses the same device again, so the refused burn must have left it writable. The files of
    // projA take 2 + 35 = 37 sectors, which fits easily.
    DiscBurn fits(device);
    fits.setBurnProperty(DiscBurn::appendableKey(), true);
    ASSERT_TRUE(burn(fits, trackOf(discFolder(QStringLiteral("Disc"), {src(QStringLiteral("projA"))}))))
        << fits.errorText().toStdString();
    image = medium.device();
    EXPECT_TRUE(readBack().contains(QStringLiteral("projA/projA.bif")));
}
