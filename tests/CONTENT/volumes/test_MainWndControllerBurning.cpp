#include "BurnTestSupport.h"
#include "MainWndControllerBurning.h"
#include "ScopedImages.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/DiscDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using burntest::FakeHost;
using burntest::FakeUser;
using platform::DiscDevice;
using platform::DiscItem;
using platform::DiscMediaInfo;
using platform::DiscMediaType;

namespace {

constexpr qint64 kSector = 2048;

// One archive file: project folder, file name, size in sectors.
struct Archive {
    QString project;
    QString file;
    qint64 sectors;
};

// The names below the disc folder: "project/file", in disc order.
QStringList discContent(const DiscItem::Ptr& disc)
{
    QStringList names;
    if (!disc)
        return names;
    for (const DiscItem::Ptr& folder : disc->children()) {
        if (folder->isFile()) {
            names << folder->baseName();
            continue;
        }
        for (const DiscItem::Ptr& file : folder->children())
            names << folder->baseName() + QLatin1Char('/') + file->baseName();
    }
    return names;
}

class Burning : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        controller.setRecorderSource([this] { return recorders; });
    }

    void makeArchives(const QList<Archive>& archives)
    {
        for (const Archive& a : archives) {
            const QString folder = dir.filePath(QStringLiteral("archives/") + a.project);
            QDir().mkpath(folder);
            if (!host.archiveFolders.contains(folder))
                host.archiveFolders << folder;
            if (!a.file.isEmpty()) {
                ASSERT_TRUE(disctest::writeSizedFile(folder + QLatin1Char('/') + a.file, a.sectors * kSector,
                                                     a.file[0].toLatin1()));
            }
        }
    }

    QString imagePath(int n) const { return dir.filePath(QStringLiteral("media/disc%1.img").arg(n)); }

    QMap<QString, QByteArray> readBack(const QString& image)
    {
        const QString out = dir.filePath(QStringLiteral("out%1").arg(++reads));
        QByteArray log;
        EXPECT_TRUE(disctest::extractDisc(image, out, &log)) << log.toStdString();
        return disctest::filesBelow(out);
    }

    QMap<QString, QByteArray> archivesOnDisk() { return disctest::filesBelow(dir.filePath(QStringLiteral("archives"))); }

    QTemporaryDir dir;
    FakeHost host;
    FakeUser user;
    QList<DiscDevice> recorders;
    MainWndControllerBurning controller{&host, &user};
    int reads = 0;
};

} // namespace

TEST_F(Burning, ArchivesAreSplitOverMediaByTheRules)
{
    struct Case {
        const char* name;
        QList<Archive> archives;
        qint64 limitSectors;
        QList<QStringList> discs;
        bool tooLarge;
    };
    const QList<Case> cases = {
        {"three archives of 2 GB on 4.7 GB media: catalogue and two, then the third",
         {{"p", "p_1.tar", 20}, {"p", "p_2.tar", 20}, {"p", "p_3.tar", 20}, {"p", "p.bif", 1}},
         47,
         {{"p/p.bif", "p/p_1.tar", "p/p_2.tar"}, {"p/p_3.tar"}},
         false},
        {"a catalogue that does not fit ends its folder on that disc",
         {{"a", "a_1.tar", 40}, {"b", "b.bif", 10}, {"b", "b_1.tar", 5}},
         47,
         {{"a/a_1.tar"}, {"b/b.bif", "b/b_1.tar"}},
         false},
        {"the first file that does not fit ends the walk",
         {{"a", "a_1.tar", 30}, {"a", "a_2.tar", 20}, {"a", "a_3.tar", 5}},
         47,
         {{"a/a_1.tar"}, {"a/a_2.tar", "a/a_3.tar"}},
         false},
        {"the catalogue goes first whatever its name", {{"a", "a.tar", 5}, {"a", "z.bifx", 5}}, 47, {{"a/z.bifx", "a/a.tar"}}, false},
        {"another project fills the rest of a disc",
         {{"a", "a_1.tar", 30}, {"a", "a_2.tar", 30}, {"b", "b_1.tar", 10}},
         47,
         {{"a/a_1.tar", "b/b_1.tar"}, {"a/a_2.tar"}},
         false},
        {"an archive larger than the medium", {{"a", "a.bif", 1}, {"a", "a_1.tar", 50}}, 47, {}, true},
        {"an archive larger than the medium after others", {{"a", "a_1.tar", 10}, {"a", "a_2.tar", 50}}, 47, {}, true},
        {"an archive larger than the medium in another project",
         {{"a", "a.bif", 1}, {"a", "a_1.tar", 10}, {"b", "b_1.tar", 60}},
         47,
         {},
         true},
        {"an archive exactly as large as the medium never fits", {{"a", "a_1.tar", 47}}, 47, {}, true},
        {"a catalogue larger than the medium", {{"a", "a.bif", 48}, {"a", "a_1.tar", 1}}, 47, {}, true},
        {"an empty archive folder", {{"a", "", 0}}, 47, {{}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.filePath(QStringLiteral("archives"))).removeRecursively();
        host = FakeHost();
        user = FakeUser();
        makeArchives(c.archives);
        controller.createRootCDFolder();
        const quint64 limit = quint64(c.limitSectors * kSector);

        QList<QStringList> discs;
        for (int round = 0; round < 5 && controller.rootCDFolder() && !controller.rootCDFolder()->isEmpty(); ++round) {
            controller.buildBurnCDFolder(limit);
            if (!controller.burnCDFolder())
                break;
            discs << discContent(controller.burnCDFolder());
            controller.destroyBurnCDFolder();
        }
        EXPECT_EQ(discs, c.discs);
        EXPECT_EQ(user.alerts.size(), c.tooLarge ? 1 : 0);
        if (c.tooLarge && !user.alerts.isEmpty()) {
            EXPECT_EQ(user.alerts[0].messageText,
                      QStringLiteral("There is a too large archive. The archive size is bigger than available disc space."));
            EXPECT_EQ(user.alerts[0].informativeText,
                      QStringLiteral("Please make sure all archives have size limit under %1 bytes.").arg(limit));
            EXPECT_EQ(user.alerts[0].buttons, QStringList{QStringLiteral("OK")});
            EXPECT_FALSE(controller.rootCDFolder());
            EXPECT_TRUE(host.calls.contains(QStringLiteral("clearBurnBackups")));
        }
        controller.destroyRootCDFolder();
    }
}

TEST_F(Burning, AZeroLimitBuildsNoDisc)
{
    makeArchives({{"a", "a_1.tar", 1}});
    controller.createRootCDFolder();
    controller.buildBurnCDFolder(0);
    EXPECT_FALSE(controller.burnCDFolder());
    EXPECT_EQ(controller.rootCDFolder()->count(), 1);
}

TEST_F(Burning, RealFoldersInsideAnArchiveFolderAreNotTaken)
{
    makeArchives({{"a", "a_1.tar", 1}});
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("archives/a/sub/x.tar")), "x"));
    controller.createRootCDFolder();
    controller.buildBurnCDFolder(47 * kSector);
    EXPECT_EQ(discContent(controller.burnCDFolder()), QStringList{QStringLiteral("a/a_1.tar")});
    ASSERT_EQ(controller.rootCDFolder()->count(), 1) << "the folder stays with what was not taken";
    EXPECT_EQ(controller.rootCDFolder()->children()[0]->count(), 1);
}

TEST_F(Burning, MediaThatAreNotWritableDiscsAreRefused)
{
    struct Case {
        DiscMediaType type;
        bool suitable;
    };
    const QList<Case> cases = {
        {DiscMediaType::CDR, true},        {DiscMediaType::CDRW, true},       {DiscMediaType::DVDR, true},
        {DiscMediaType::DVDRDL, true},     {DiscMediaType::DVDRW, true},      {DiscMediaType::DVDPlusR, true},
        {DiscMediaType::DVDPlusRDL, true}, {DiscMediaType::DVDPlusRW, true},  {DiscMediaType::DVDPlusRWDL, true},
        {DiscMediaType::BDR, true},        {DiscMediaType::BDRE, true},       {DiscMediaType::ImageFile, true},
        {DiscMediaType::CDROM, false},     {DiscMediaType::DVDROM, false},    {DiscMediaType::BDROM, false},
        {DiscMediaType::DVDRAM, false},    {DiscMediaType::Unknown, false},
    };
    for (const Case& c : cases) {
        DiscMediaInfo media;
        media.ok = true;
        media.type = c.type;
        QString prompt;
        EXPECT_EQ(controller.setupPanelMediaIsSuitablePromptString(nullptr, media, &prompt), c.suitable)
            << DiscMediaInfo::typeName(c.type).toStdString();
        EXPECT_EQ(prompt, c.suitable ? QString() : QStringLiteral("That is not a writable CD, DVD or BD!"));
    }
}

TEST_F(Burning, ABurnWritesTheArchiveFoldersAndReadsBackEqual)
{
    platform::ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(10, 0)));
    platform::ScopedClock installed(&clock);
    makeArchives({{"projA", "projA.bif", 2}, {"projA", "projA_1.tar", 30}, {"projB", "projB_1.tar", 20}});
    recorders = {DiscDevice::stdioFile(imagePath(1))};
    QDir().mkpath(dir.filePath(QStringLiteral("media")));

    EXPECT_TRUE(controller.burnDisc(0));
    EXPECT_TRUE(controller.bBurningResult());
    EXPECT_EQ(user.setupPanels, 1);
    EXPECT_EQ(user.sessionBoxChecked, QList<bool>{true});
    EXPECT_EQ(user.progressPanels, 1);
    EXPECT_TRUE(user.alerts.isEmpty());
    EXPECT_TRUE(disctest::sameFiles(readBack(imagePath(1)), archivesOnDisk()));
    EXPECT_EQ(disctest::volumeIdOf(imagePath(1)), QStringLiteral("Backup Disc 2024.06.01"));

    EXPECT_EQ(host.textsWithTarget(11), QStringList{QStringLiteral("Burning...")});
    EXPECT_EQ(host.textsWithTarget(139), QStringList{QStringLiteral("Burning succeeded")});
    EXPECT_TRUE(host.calls.contains(QStringLiteral("clearBurnBackups")));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("startReady")));
    EXPECT_FALSE(controller.rootCDFolder());
    EXPECT_FALSE(controller.burnCDFolder());
    EXPECT_FALSE(controller.burnObj());
    EXPECT_FALSE(controller.burningCD());

    // The next archive run appends to the same disc.
    clock.advanceSecs(86400);
    QDir(dir.filePath(QStringLiteral("archives"))).removeRecursively();
    host = FakeHost();
    makeArchives({{"projA", "projA_2.tar", 10}});
    const QMap<QString, QByteArray> second = archivesOnDisk();
    EXPECT_TRUE(controller.burnDisc(0));
    QMap<QString, QByteArray> all = readBack(imagePath(1));
    EXPECT_EQ(all.value(QStringLiteral("projA/projA_2.tar")), second.value(QStringLiteral("projA/projA_2.tar")));
    EXPECT_TRUE(all.contains(QStringLiteral("projA/projA_1.tar")));
    EXPECT_TRUE(all.contains(QStringLiteral("projB/projB_1.tar")));
    EXPECT_EQ(disctest::volumeIdOf(imagePath(1)), QStringLiteral("Backup Disc 2024.06.02"));
    EXPECT_EQ(DiscDevice::stdioFile(imagePath(1)).mediaInfo().sessions, 2);
}

TEST_F(Burning, CancellingTheSetUpAsksAndNoEndsTheBurn)
{
    makeArchives({{"projA", "projA_1.tar", 3}});
    recorders = {DiscDevice::stdioFile(imagePath(1))};
    user.chooseRecorder = [](int) { return -1; };
    user.alertAnswers = {1};

    EXPECT_FALSE(controller.burnDisc(0));
    ASSERT_EQ(user.alerts.size(), 1);
    EXPECT_TRUE(user.alerts[0].critical);
    EXPECT_EQ(user.alerts[0].messageText, QStringLiteral("The burn to the last media failed!"));
    EXPECT_EQ(user.alerts[0].informativeText, QStringLiteral("Would you like to try again with another media?"));
    EXPECT_EQ(user.alerts[0].buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    EXPECT_TRUE(host.calls.contains(QStringLiteral("clearBurnBackups")));
    EXPECT_EQ(user.progressPanels, 0);
    EXPECT_FALSE(QFileInfo::exists(imagePath(1)));
}

TEST_F(Burning, AFailedDiscIsBurntAgainOnAnotherMedium)
{
    makeArchives({{"projA", "projA.bif", 1}, {"projA", "projA_1.tar", 5}});
    QDir().mkpath(dir.filePath(QStringLiteral("media")));
    recorders = {DiscDevice::stdioFile(QStringLiteral("/nonexistent/mellorin/disc.img")), DiscDevice::stdioFile(imagePath(2))};
    // The first medium cannot be written; the second is chosen after "Yes".
    user.chooseRecorder = [](int panel) { return panel == 1 ? 0 : 1; };
    user.alertAnswers = {0};

    EXPECT_TRUE(controller.burnDisc(0));
    EXPECT_EQ(user.setupPanels, 2);
    ASSERT_EQ(user.alerts.size(), 1);
    EXPECT_EQ(user.alerts[0].messageText, QStringLiteral("The burn to the last media failed!"));
    EXPECT_TRUE(disctest::sameFiles(readBack(imagePath(2)), archivesOnDisk()));
}

TEST_F(Burning, AFailedBurnSaysWhy)
{
    makeArchives({{"projA", "projA_1.tar", 5}});
    QDir().mkpath(dir.filePath(QStringLiteral("media")));
    recorders = {DiscDevice::stdioFile(imagePath(1))};
    controller.createRootCDFolder();
    controller.setBurnObj(std::make_unique<platform::DiscBurn>(recorders[0]));
    // The archive goes away between the layout and the burn.
    controller.buildBurnCDFolder(100 * kSector);
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("archives/projA/projA_1.tar"))));
    EXPECT_FALSE(controller.beginBurnCD(true));
    EXPECT_FALSE(controller.bBurningResult());
    const QStringList results = host.textsWithTarget(139);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].startsWith(QStringLiteral("Burning failed: "))) << results[0].toStdString();
    EXPECT_GT(results[0].size(), QStringLiteral("Burning failed: ").size());
    EXPECT_TRUE(controller.burnCDFolder()) << "kept for a retry on another medium";
}

TEST_F(Burning, ErasingMakesTheDiscBlankAndReports)
{
    makeArchives({{"projA", "projA_1.tar", 5}});
    QDir().mkpath(dir.filePath(QStringLiteral("media")));
    recorders = {DiscDevice::stdioFile(imagePath(1))};
    ASSERT_TRUE(controller.burnDisc(0));
    host.texts.clear();

    EXPECT_TRUE(controller.beginEraseCDUsePrevBurnFolder(recorders[0], false));
    EXPECT_FALSE(controller.erasingCD());
    EXPECT_EQ(DiscDevice::stdioFile(imagePath(1)).mediaInfo().state, platform::DiscMediaState::Blank);
    EXPECT_EQ(host.textsWithTarget(11), QStringList{QStringLiteral("Erasing...")});
    EXPECT_EQ(host.textsWithTarget(139), QStringList{QStringLiteral("Erase succeeded")});

    host.texts.clear();
    EXPECT_FALSE(controller.beginEraseCDUsePrevBurnFolder(DiscDevice::stdioFile(QStringLiteral("/nonexistent/m/d.img")), false));
    const QStringList results = host.textsWithTarget(139);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].startsWith(QStringLiteral("Erase failed: ")));
}

TEST_F(Burning, ArchivesAreSplitOverFixedSizeMediaEachAfterItsOwnPanel)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root for loop devices as media";
    testsupport::ScopedLoopDevice first(QStringLiteral("2M"));
    testsupport::ScopedLoopDevice second(QStringLiteral("2M"));
    ASSERT_TRUE(first.isAttached());
    ASSERT_TRUE(second.isAttached());
    // 2 MiB media keep about 1.4 MiB for files: the catalogue and two archives fit, the third not.
    makeArchives({{"projA", "projA.bif", 5}, {"projA", "projA_1.tar", 300}, {"projA", "projA_2.tar", 300},
                  {"projA", "projA_3.tar", 300}});
    recorders = {DiscDevice::stdioFile(first.device()), DiscDevice::stdioFile(second.device())};
    user.chooseRecorder = [](int panel) { return panel - 1; };

    EXPECT_TRUE(controller.burnDisc(0));
    EXPECT_EQ(user.setupPanels, 2);
    EXPECT_TRUE(user.alerts.isEmpty());
    const QMap<QString, QByteArray> onDisk = archivesOnDisk();
    const QMap<QString, QByteArray> disc1 = readBack(first.device());
    const QMap<QString, QByteArray> disc2 = readBack(second.device());
    EXPECT_EQ(disc1.keys(), (QStringList{QStringLiteral("projA/projA.bif"), QStringLiteral("projA/projA_1.tar"),
                                         QStringLiteral("projA/projA_2.tar")}));
    EXPECT_EQ(disc2.keys(), QStringList{QStringLiteral("projA/projA_3.tar")});
    for (auto it = disc1.cbegin(); it != disc1.cend(); ++it)
        EXPECT_EQ(it.value(), onDisk.value(it.key())) << it.key().toStdString();
    EXPECT_EQ(disc2.first(), onDisk.value(QStringLiteral("projA/projA_3.tar")));
    EXPECT_EQ(host.textsWithTarget(139), (QStringList{QStringLiteral("Burning succeeded"), QStringLiteral("Burning succeeded")}));
}

TEST_F(Burning, AnArchiveLargerThanTheMediumEndsWithoutABurn)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root for a loop device as medium";
    testsupport::ScopedLoopDevice medium(QStringLiteral("2M"));
    ASSERT_TRUE(medium.isAttached());
    makeArchives({{"projA", "projA.bif", 1}, {"projA", "projA_1.tar", 1200}});
    recorders = {DiscDevice::stdioFile(medium.device())};

    EXPECT_FALSE(controller.burnDisc(0));
    ASSERT_EQ(user.alerts.size(), 1);
    EXPECT_EQ(user.alerts[0].messageText,
              QStringLiteral("There is a too large archive. The archive size is bigger than available disc space."));
    EXPECT_EQ(user.progressPanels, 0);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("clearBurnBackups")));
    EXPECT_EQ(DiscDevice::stdioFile(medium.device()).mediaInfo().state, platform::DiscMediaState::Blank);
}

TEST_F(Burning, TheOutsideApplicationIsDrivenAndItsResultReported)
{
    makeArchives({{"projA", "projA_1.tar", 1}});
    // This system's desktop: the application is not there, so the burn fails at once.
    EXPECT_FALSE(controller.kilnarDisc(0));
    ASSERT_TRUE(host.kilnar);
    EXPECT_EQ(host.textsWithTarget(11), QStringList{QStringLiteral("Burning...")});
    EXPECT_EQ(host.textsWithTarget(139), QStringList{QStringLiteral("Burning failed!")});
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("addArchivesToKilnar"), QStringLiteral("activateApplication"),
                                       QStringLiteral("clearBurnBackups")}));

    // Where the application answers every step.
    struct Answering : IKilnarScriptRunner {
        QStringList scripts;
        QString applicationPathForIdentifier(const QString&) override { return QStringLiteral("/Applications/K.app"); }
        QStringList runningApplicationIdentifiers() override { return {}; }
        bool openApplication(const QString&, const QStringList&, int) override { return true; }
        bool launchExecutable(const QString&) override { return true; }
        KilnarScriptResult executeScript(const QString& source) override
        {
            scripts << source;
            return KilnarScriptResult::integer(0);
        }
    } runner;
    FakeHost other;
    other.archiveFolders = host.archiveFolders;
    MainWndControllerBurning driven(&other, &user, &runner);
    EXPECT_TRUE(driven.kilnarDisc(0));
    EXPECT_EQ(other.textsWithTarget(139), QStringList{QStringLiteral("Burning succeeded")});
    ASSERT_GE(runner.scripts.size(), 5);
    EXPECT_TRUE(runner.scripts[2].contains(QStringLiteral("set name of current disc to \"Backup Disc 2\"")));
    EXPECT_TRUE(runner.scripts[3].contains(QStringLiteral("projA\" as alias}")));
}
