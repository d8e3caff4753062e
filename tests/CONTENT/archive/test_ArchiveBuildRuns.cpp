// Archive builds from end to end, through the container's queue, into a loop-mounted ext4 volume:
// every method with and without compression, encryption and split, each archive read back with the
// real tools; a destination too small for the archive; a source file tar cannot read; the order in
// which a queue and a schedule run their projects.
#include "ArchiveRunFixture.h"

#include "CBackupItem.h"
#include "CBArchiveFileName.h"
#include "IBContentViewController.h"
#include "IBackupItem.h"
#include "IBSettingsViewController.h"
#include "IDiskUtil.h"
#include "IPathUtil.h"
#include "IProject.h"
#include "ICommon.h"
#include "IPasswordInputDialog.h"

#include "platform/Clock.h"
#include "platform/PrivateTemp.h"

#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include "ScopedFailingFiles.h"
#include "ScopedImages.h"
#include "SlowTools.h"
#include "QVAdminRights.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace archivetest;

namespace {

class ArchiveBuildRuns : public archivetest::ArchiveRunFixture {
protected:
    void scheduledBuildsOfEveryForm(quint32 method);

    void TearDown() override
    {
        if (m_mountRoot)
            testsupport::undoMountsAndLoopsUnder(m_mountRoot->path());
        m_mountRootSetting.reset();
        m_mountRoot.reset();
        ArchiveRunFixture::TearDown();
    }

    // For builds onto a USB disk that the build mounts itself: the test's own mount namespace and
    // mount root (whatever is mounted there goes at the end), the bundle's disk tool, and a live
    // volume table that takes the volume's loop device for a USB disk. Null when a step failed.
    std::shared_ptr<LiveUsbVolumeSource> enterUsbDiskGround()
    {
        QString error;
        if (!testsupport::enterPrivateMountNamespace(&error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        m_mountRoot.emplace();
        if (!m_mountRoot->isValid())
            return nullptr;
        m_mountRootSetting.emplace("MV_MOUNT_ROOT", QFile::encodeName(m_mountRoot->path()));
        QVariantMap info;
        info.insert(QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora"));
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.mellorin.MellorinVessora"));
        const QString bundle = makeBundle(info);
        if (!QFile::link(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/diskutil"),
                         bundle + QStringLiteral("/Contents/Resources/diskutil")))
            return nullptr;
        auto live = std::make_shared<LiveUsbVolumeSource>();
        ILocationVolumeSource::setShared(live);
        return live;
    }
    std::optional<QTemporaryDir> m_mountRoot;
    std::optional<ScopedEnv> m_mountRootSetting;

    // A project "Original" built once, and a copy of its catalogue and header made by hand beside
    // them in the Backups folder (it names the original's file inside); the container holds none.
    struct CopiedCatalogue {
        QString destination;
        QString own;
        QString catalogue;
        QString originalFolder;
        QStringList originalArchives;
        QString copyName;
        QString copied;
    };
    void builtProjectCopiedByHand(CopiedCatalogue* made)
    {
        made->destination = m_sources.filePath(QStringLiteral("dest/Archives"));
        CBackup* original = addProject(QStringLiteral("Original"), made->destination, Settings{bmFull, false, false, 0});
        original->setSelection(true);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(original->archives().size(), 1u);
        made->own = original->getFileName();
        made->catalogue = original->backupsCataloguePath();
        made->originalFolder = original->getAbsolutePathName();
        made->originalArchives = QDir(made->originalFolder).entryList(QDir::Files);
        ASSERT_EQ(made->originalArchives.size(), 1);
        made->copyName = made->own + QStringLiteral(" copy");
        made->copied = QFileInfo(made->catalogue).absolutePath() + QLatin1Char('/') + made->copyName + QStringLiteral(".bif");
        ASSERT_TRUE(QFile::copy(made->catalogue, made->copied));
        ASSERT_TRUE(QFile::copy(CBackupContainer::QVProjectHeaderFileName(made->catalogue),
                                CBackupContainer::QVProjectHeaderFileName(made->copied)));
        while (container().backupCount() > 0)
            container().removeBackupAt(0);
    }

    // The result lines of a restore of the project's archive at index selected (and of its chain,
    // unless fromSelected) into target.
    QStringList restoreResults(CBackup* project, int selected, const QString& target,
                               const std::optional<QStringList>& members, bool fromSelected)
    {
        EXPECT_TRUE(QDir().mkpath(target));
        m_lines.clear();
        container().makeSingleSelection(project);
        project->setSelectedArchiveIndex(selected);
        container().restoreSelectedBackups(nullptr, target, members, fromSelected);
        EXPECT_TRUE(waitUntilIdle());
        QStringList results;
        for (const Line& line : m_lines)
            if (line.project == project->getName() && line.text.startsWith(QLatin1String("Restoration from archive")))
                results << line.text;
        return results;
    }
};

} // namespace

// Two schedule ticks of one project for each form (compressed, encrypted, split) of the method, with
// one file changed between them.
void ArchiveBuildRuns::scheduledBuildsOfEveryForm(quint32 method)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVArch"), QStringLiteral("MVArch"), QStringLiteral("32M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();

    struct Case {
        QString name;
        Settings settings;
    };
    QList<Case> cases;
    const char* methodNames[] = {"full", "incr", "vers"};
    for (bool compressed : {false, true})
        for (bool encrypted : {false, true})
            for (bool split : {false, true})
                cases << Case{QStringLiteral("%1 %2%3%4")
                                  .arg(QLatin1String(methodNames[method]), QLatin1String(compressed ? "z" : "-"),
                                       QLatin1String(encrypted ? "e" : "-"), QLatin1String(split ? "s" : "-")),
                              Settings{method, compressed, encrypted, split ? 20u : 0u}};
    QList<CBackup*> projects;
    for (const Case& c : cases) {
        CBackup* project = addProject(c.name, volume.mountPoint() + QStringLiteral("/Archives"), c.settings);
        makeDue(project);
        projects << project;
    }
    const QMap<QString, QByteArray> original = filesBelow(m_source);
    ASSERT_EQ(original.size(), 3);

    // One schedule tick queues them all; they run one after another to the end of the queue.
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), int(cases.size()));
    ASSERT_TRUE(waitUntilIdle());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        CBackup* project = projects[i];
        EXPECT_FALSE(project->lastBuildFailed());
        ASSERT_EQ(project->archives().size(), 1u);
        const QString name = project->archives()[0].name;
        EXPECT_EQ(extToSplittedArcCount(QFileInfo(name).suffix()) > 1, cases[i].settings.sizeLimit != 0) << name.toStdString();
        EXPECT_EQ(extracted(*project, name), original);
        EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).endsWith(QLatin1String("has succeeded\n")));
        // The catalogue was saved with the archive.
        EXPECT_TRUE(QFileInfo::exists(project->backupsCataloguePath()));
        EXPECT_TRUE(project->getNextProcessDate() > QDateTime::currentDateTimeUtc());
    }

    // One file changes (now, after every list of the first tick was taken); the second tick builds
    // again.
    const QString changed = m_source + QStringLiteral("/sub dir/text.txt");
    ASSERT_TRUE(testsupport::writeFile(changed, "changed after the first build"));
    QMap<QString, QByteArray> now = original;
    now.insert(QStringLiteral("sub dir/text.txt"), "changed after the first build");
    for (CBackup* project : projects)
        makeDue(project);
    std::vector<QString> firstArchives;
    for (CBackup* project : projects)
        firstArchives.push_back(project->getAbsolutePathName() + QLatin1Char('/') + project->archives()[0].name);
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), int(cases.size()));
    ASSERT_TRUE(waitUntilIdle());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        CBackup* project = projects[i];
        EXPECT_FALSE(project->lastBuildFailed());
        const auto& archives = project->archives();
        if (method == bmFull) {
            // Only the newest full archive is kept, on disk too.
            ASSERT_EQ(archives.size(), 1u);
            EXPECT_TRUE(archives[0].name.startsWith(QLatin1String("full_")));
            EXPECT_TRUE(CBackupContainer::archiveVolumePaths(firstArchives[size_t(i)]).isEmpty()
                        || !QFileInfo::exists(CBackupContainer::archiveVolumePaths(firstArchives[size_t(i)]).value(0)));
            EXPECT_FALSE(QFileInfo::exists(firstArchives[size_t(i)]));
            EXPECT_EQ(extracted(*project, archives[0].name), now);
        } else {
            ASSERT_EQ(archives.size(), 2u);
            const QMap<QString, QByteArray> second = extracted(*project, archives[1].name);
            if (method == bmIncremental) {
                EXPECT_EQ(second.keys(), QStringList{QStringLiteral("sub dir/text.txt")});
                EXPECT_EQ(second.value(QStringLiteral("sub dir/text.txt")), QByteArray("changed after the first build"));
            } else {
                EXPECT_EQ(second, now);
            }
            EXPECT_EQ(extracted(*project, archives[0].name), original);
        }
    }

    if (method != bmIncremental)
        return;
    // Nothing changed since: an incremental build finds nothing and records nothing.
    CBackup* incremental = projects[0];
    makeDue(incremental);
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), 1);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(incremental->archives().size(), 2u);
    EXPECT_FALSE(incremental->lastBuildFailed());
    EXPECT_FALSE(lastLineOf(incremental->getName(), QStringLiteral("Files to incremental back up are not found")).isEmpty());
}

TEST_F(ArchiveBuildRuns, ScheduledFullBuildsOfEveryFormReadBackAndKeepOnlyTheNewest)
{
    scheduledBuildsOfEveryForm(bmFull);
}

TEST_F(ArchiveBuildRuns, ScheduledIncrementalBuildsOfEveryFormReadBackAndTakeOnlyTheChange)
{
    scheduledBuildsOfEveryForm(bmIncremental);
}

TEST_F(ArchiveBuildRuns, ScheduledVersionBuildsOfEveryFormReadBackWhole)
{
    scheduledBuildsOfEveryForm(bmVersions);
}

TEST_F(ArchiveBuildRuns, ADestinationTooSmallRecordsNothingAndKeepsThePreviousFullArchive)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVSmall"), QStringLiteral("MVSmall"), QStringLiteral("4M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    const struct {
        const char* name;
        Settings settings;
    } cases[] = {
        {"plain", {bmFull, true, false, 0}},
        {"encrypted and split", {bmFull, true, true, 500}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = volume.mountPoint() + QStringLiteral("/A%1").arg(++round);
        CBackup* project = addProject(QString::fromUtf8(c.name), destination, c.settings);
        project->setSelection(true);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(project->archives().size(), 1u);
        const QString folder = project->getAbsolutePathName();
        const QStringList before = QDir(folder).entryList(QDir::Files);
        const QByteArray catalogueBefore = testsupport::readFile(project->backupsCataloguePath());

        // A file that does not fit.
        QByteArray big(6 * 1000 * 1000, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
        const QString bigPath = m_source + QStringLiteral("/big %1.bin").arg(round);
        ASSERT_TRUE(testsupport::writeFile(bigPath, big));
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());

        EXPECT_TRUE(project->lastBuildFailed());
        EXPECT_EQ(project->archives().size(), 1u);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), before) << "partial files stay or the old archive went";
        EXPECT_EQ(extracted(*project, project->archives()[0].name).size(), 3);
        // A split build saves the catalogue before its list to learn its size; no other build
        // writes it before the archive is done.
        if (c.settings.sizeLimit == 0) {
            EXPECT_EQ(testsupport::readFile(project->backupsCataloguePath()), catalogueBefore);
        }
        CBackupItem* root = project->childAt(0);
        CBackupItem* bigItem = root->childNamed(QFileInfo(bigPath).fileName());
        ASSERT_NE(bigItem, nullptr);
        EXPECT_FALSE(bigItem->lastBackupDate().isValid());
        EXPECT_FALSE(bigItem->isInsertedInArchive(0));
        EXPECT_FALSE(bigItem->isInsertedInArchive(1));
        EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).endsWith(QLatin1String("has failed")));
        ASSERT_TRUE(QFile::remove(bigPath));
        project->setSelection(false);
    }
}

TEST_F(ArchiveBuildRuns, AnUnreadableSourceFileIsAWarningAndNotMarkedArchived)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVLock"), QStringLiteral("MVLock"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    const QString locked = m_source + QStringLiteral("/locked.txt");
    ASSERT_TRUE(testsupport::writeFile(locked, "secret"));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // The tools started from now on (this test's process only) read files as their owner would:
    // root's override of file modes is no longer theirs to have.
    ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0), 0);
    ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0), 0);

    CBackup* project = addProject(QStringLiteral("Locked"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmIncremental, true, false, 0});
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_FALSE(project->lastBuildFailed());
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive"))
                    .endsWith(QLatin1String("has been completed with warnings or errors\n")));
    const QMap<QString, QByteArray> files = extracted(*project, project->archives()[0].name);
    EXPECT_FALSE(files.contains(QStringLiteral("locked.txt")));
    EXPECT_TRUE(files.contains(QStringLiteral("noise.bin")));

    CBackupItem* root = project->childAt(0);
    CBackupItem* lockedItem = root->childNamed(QStringLiteral("locked.txt"));
    CBackupItem* noiseItem = root->childNamed(QStringLiteral("noise.bin"));
    ASSERT_NE(lockedItem, nullptr);
    ASSERT_NE(noiseItem, nullptr);
    EXPECT_FALSE(lockedItem->isInsertedInArchive(0));
    EXPECT_FALSE(lockedItem->lastBackupDate().isValid());
    EXPECT_TRUE(noiseItem->isInsertedInArchive(0));
    EXPECT_TRUE(noiseItem->lastBackupDate().isValid());

    // Readable again: the next incremental build takes it, and only it.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0644), 0);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 2u);
    EXPECT_EQ(extracted(*project, project->archives()[1].name).keys(), QStringList{QStringLiteral("locked.txt")});
}

// Files that tar cannot read for other reasons than their mode. Once the build's list is written,
// before tar starts, one file goes and the folder above one source becomes a link to itself; in a
// folder whose files fail as asked, one file is gone between tar's look at it and its open, one's
// open meets a loop of links and one's reads fail with an I/O error. Each is told, the build ends
// with warnings and records none of them as archived; readable again, the next incremental build
// takes them all, and the whole restore of the chain gives every file back.
TEST_F(ArchiveBuildRuns, FilesTarCannotReadForAnyReasonAreWarningsAndTakenByTheNextBuild)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVFail"), QStringLiteral("MVFail"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    const QString failingPath = m_sources.filePath(QStringLiteral("failing"));
    ASSERT_TRUE(QDir().mkpath(failingPath));
    testsupport::ScopedFailingFiles failing(failingPath);
    ASSERT_TRUE(failing.isMounted()) << failing.error().toStdString();
    const QByteArray ioContent(20000, 'e');
    failing.setFile("gone at open", {"was there", ENOENT, 0});
    failing.setFile("loop at open", {"looped", ELOOP, 0});
    failing.setFile("io error", {ioContent, 0, EIO});
    failing.setFile("fine", {"fine", 0, 0});
    const QString above = m_sources.filePath(QStringLiteral("above"));
    const QString hidden = above + QStringLiteral("/hidden");
    ASSERT_TRUE(testsupport::writeFile(hidden + QStringLiteral("/looped.txt"), "behind a loop"));
    const QString gone = m_source + QStringLiteral("/gone.txt");
    ASSERT_TRUE(testsupport::writeFile(gone, "gone before tar"));

    CBackup* project = addProject(QStringLiteral("Failing"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmIncremental, true, false, 0});
    ASSERT_NE(project->addItemFromDisk(failingPath), nullptr);
    ASSERT_NE(project->addItemFromDisk(hidden), nullptr);
    const QByteArray aboveBytes = QFile::encodeName(above);
    const QByteArray aside = aboveBytes + ".aside";
    bool spoilt = false;
    // The step's first line is told once its list is written, just before its tools start.
    QVSetMessageRouter([&](const QString& text, qint64, QObject* sender) {
        auto* runner = qobject_cast<IBackup*>(sender);
        m_lines << Line{runner ? runner->name() : QString(), text};
        if (spoilt || text != QLatin1String("Building backup"))
            return;
        spoilt = true;
        EXPECT_TRUE(QFile::remove(gone));
        EXPECT_EQ(::rename(aboveBytes.constData(), aside.constData()), 0);
        EXPECT_EQ(::symlink("above", aboveBytes.constData()), 0);
    });
    struct PutBack {
        QByteArray above, aside;
        ~PutBack()
        {
            struct stat st {};
            if (::lstat(above.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(above.constData()) == 0)
                ::rename(aside.constData(), above.constData());
        }
    } putBack{aboveBytes, aside};

    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_TRUE(spoilt);
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_FALSE(project->lastBuildFailed());
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive"))
                    .endsWith(QLatin1String("has been completed with warnings or errors\n")));
    QStringList told;
    for (const Line& line : m_lines)
        if (line.text.startsWith(QLatin1String("tar: ")))
            told << line.text;
    const std::string all = told.join(QLatin1Char('\n')).toStdString();
    const struct {
        QString path;
        const char* reason;
    } unreadable[] = {
        {gone, "Cannot stat: No such file or directory"},
        {hidden + QStringLiteral("/looped.txt"), "Cannot stat: Too many levels of symbolic links"},
        {failingPath + QStringLiteral("/gone at open"), "Cannot open: No such file or directory"},
        {failingPath + QStringLiteral("/loop at open"), "Cannot open: Too many levels of symbolic links"},
        {failingPath + QStringLiteral("/io error"), "Read error at byte 0"},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(told.filter(c.path).filter(QLatin1String(c.reason)).size(), 1) << all;
        const CBackupItem* item = project->itemAtAbsolutePath(c.path);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isInsertedInArchive(0));
        EXPECT_FALSE(item->lastBackupDate().isValid());
    }
    for (const QString& path : {failingPath + QStringLiteral("/fine"), m_source + QStringLiteral("/noise.bin")}) {
        const CBackupItem* item = project->itemAtAbsolutePath(path);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isInsertedInArchive(0)) << path.toStdString();
    }

    // Readable again: the next incremental build takes them.
    failing.heal();
    ASSERT_EQ(::unlink(aboveBytes.constData()), 0);
    ASSERT_EQ(::rename(aside.constData(), aboveBytes.constData()), 0);
    ASSERT_TRUE(testsupport::writeFile(gone, "back again"));
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 2u);
    EXPECT_FALSE(project->lastBuildFailed());
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).endsWith(QLatin1String("has succeeded\n")));
    for (const auto& c : unreadable) {
        const CBackupItem* item = project->itemAtAbsolutePath(c.path);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isInsertedInArchive(1)) << c.path.toStdString();
    }

    // The whole chain gives every file back.
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    m_lines.clear();
    project->setSelectedArchiveIndex(1);
    container().restoreSelectedBackups(nullptr, target, std::nullopt, false);
    ASSERT_TRUE(waitUntilIdle());
    project->setSelection(false);
    QStringList results;
    for (const Line& line : m_lines)
        if (line.project == project->getName() && line.text.startsWith(QLatin1String("Restoration from archive")))
            results << line.text;
    ASSERT_EQ(results.size(), 2);
    for (const QString& result : results)
        EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
    EXPECT_EQ(filesBelow(target + m_source), filesBelow(m_source));
    EXPECT_EQ(testsupport::readFile(target + gone), QByteArray("back again"));
    EXPECT_EQ(testsupport::readFile(target + hidden + QStringLiteral("/looped.txt")), QByteArray("behind a loop"));
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/gone at open")), QByteArray("was there"));
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/loop at open")), QByteArray("looped"));
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/io error")), ioContent);
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/fine")), QByteArray("fine"));
}

// A FUSE file system mounted below a source (a share, a disk image the user attached) holds real
// files: the build walks into it and archives them, as it does any other mounted volume.
TEST_F(ArchiveBuildRuns, FilesOfAFuseFileSystemBelowASourceAreArchived)
{
    const QString mounted = m_source + QStringLiteral("/mounted");
    ASSERT_TRUE(QDir().mkpath(mounted));
    testsupport::ScopedFailingFiles fuse(mounted);
    ASSERT_TRUE(fuse.isMounted()) << fuse.error().toStdString();
    fuse.setFile("kept.txt", {"kept on fuse", 0, 0});
    CBackup* project = addProject(QStringLiteral("Fuse"), m_sources.filePath(QStringLiteral("dest/Archives")),
                                  Settings{bmFull, false, false, 0});
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    project->setSelection(false);
    ASSERT_EQ(project->archives().size(), 1u);
    const CBackupItem* item = project->itemAtAbsolutePath(mounted + QStringLiteral("/kept.txt"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isInsertedInArchive(0));
    const QString archive = project->getAbsolutePathName() + QLatin1Char('/') + project->archives()[0].name;
    const platform::RunResult listing = platform::ProcessRunner::run(
        platform::ProcessRequest(CBackupContainer::systemTarPath(), {QStringLiteral("-tf"), archive}));
    ASSERT_TRUE(listing.success()) << listing.err.toStdString();
    EXPECT_TRUE(listing.out.contains("mounted/kept.txt")) << listing.out.toStdString();
}

namespace {

// Every entry below the folder by its kind: "d" a folder, "f " and the bytes of a file, "l " and
// the target of a link (never followed).
QMap<QString, QByteArray> kindsBelow(const QString& folder)
{
    QMap<QString, QByteArray> kinds;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = path.mid(folder.size() + 1);
        if (info.isSymLink())
            kinds.insert(relative, "l " + QFile::encodeName(info.symLinkTarget().isEmpty() ? QString() : QFile::symLinkTarget(path)));
        else if (info.isDir())
            kinds.insert(relative, "d");
        else
            kinds.insert(relative, "f " + testsupport::readFile(path));
    }
    return kinds;
}

QByteArray linkTarget(const QString& path)
{
    char target[4096] = {};
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

// kindsBelow with the links' own targets.
QMap<QString, QByteArray> entriesBelow(const QString& folder)
{
    QMap<QString, QByteArray> kinds = kindsBelow(folder);
    for (auto it = kinds.begin(); it != kinds.end(); ++it)
        if (it->startsWith("l "))
            *it = "l " + linkTarget(folder + QLatin1Char('/') + it.key());
    return kinds;
}

} // namespace

// Between a full and an incremental build names change their kind: a folder becomes a file, a
// file a folder, a file a link, a link a file, a folder a link. The whole restore of the chain, and
// a restore of each name alone from it, give today's tree: the newest kind of each name wins.
TEST_F(ArchiveBuildRuns, AChainRestoreGivesEachNameTheKindOfItsNewestArchive)
{
    const QString s = m_source + QLatin1Char('/');
    ASSERT_TRUE(testsupport::writeFile(s + QStringLiteral("folder to file/inner.txt"), "inside the old folder"));
    ASSERT_TRUE(testsupport::writeFile(s + QStringLiteral("file to folder"), "the old file"));
    ASSERT_TRUE(testsupport::writeFile(s + QStringLiteral("file to link"), "the old file"));
    ASSERT_EQ(::symlink("noise.bin", QFile::encodeName(s + QStringLiteral("link to file")).constData()), 0);
    ASSERT_TRUE(testsupport::writeFile(s + QStringLiteral("folder to link/deep/inner.txt"), "deep in the old folder"));
    CBackup* project = addProject(QStringLiteral("Kinds"), m_sources.filePath(QStringLiteral("dest")),
                                  Settings{bmIncremental, true, false, 0});
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);

    ASSERT_TRUE(QDir(s + QStringLiteral("folder to file")).removeRecursively());
    ASSERT_TRUE(testsupport::writeFile(s + QStringLiteral("folder to file"), "today a file"));
    ASSERT_TRUE(QFile::remove(s + QStringLiteral("file to folder")));
    ASSERT_TRUE(testsupport::writeFile(s + QStringLiteral("file to folder/new.txt"), "today in a folder"));
    ASSERT_TRUE(QFile::remove(s + QStringLiteral("file to link")));
    ASSERT_EQ(::symlink("sub dir", QFile::encodeName(s + QStringLiteral("file to link")).constData()), 0);
    ASSERT_TRUE(QFile::remove(s + QStringLiteral("link to file")));
    ASSERT_TRUE(testsupport::writeFile(s + QStringLiteral("link to file"), "today a file"));
    ASSERT_TRUE(QDir(s + QStringLiteral("folder to link")).removeRecursively());
    ASSERT_EQ(::symlink("/", QFile::encodeName(s + QStringLiteral("folder to link")).constData()), 0);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 2u);
    EXPECT_FALSE(project->lastBuildFailed());
    const QMap<QString, QByteArray> today = entriesBelow(m_source);

    // steps: the archives that give something back (an older one gives nothing of a name that a
    // later one holds as another kind).
    const auto restore = [&](const QString& target, const std::optional<QStringList>& members, qsizetype steps) {
        const QStringList results = restoreResults(project, 1, target, members, false);
        EXPECT_EQ(results.size(), steps);
        for (const QString& result : results)
            EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
    };
    {
        SCOPED_TRACE("the whole chain");
        const QString target = m_sources.filePath(QStringLiteral("whole"));
        restore(target, std::nullopt, 2);
        EXPECT_EQ(entriesBelow(target + m_source), today);
    }
    {
        SCOPED_TRACE("the source's folder chosen");
        const QString target = m_sources.filePath(QStringLiteral("chosen"));
        restore(target, QStringList{m_source}, 2);
        EXPECT_EQ(entriesBelow(target + m_source), today);
    }
    const struct {
        const char* name;
        qsizetype steps;
    } names[] = {{"folder to file", 1}, {"file to folder", 1}, {"file to link", 2}, {"link to file", 2}, {"folder to link", 1}};
    for (const auto& [name, steps] : names) {
        SCOPED_TRACE(name);
        const QString target = m_sources.filePath(QStringLiteral("one ") + QLatin1String(name));
        restore(target, QStringList{s + QLatin1String(name)}, steps);
        QMap<QString, QByteArray> expected;
        for (auto it = today.cbegin(); it != today.cend(); ++it)
            if (it.key() == QLatin1String(name) || it.key().startsWith(QLatin1String(name) + QLatin1Char('/')))
                expected.insert(it.key(), it.value());
        QMap<QString, QByteArray> got = entriesBelow(target + m_source);
        EXPECT_EQ(got, expected);
    }
    project->setSelection(false);
}

// A project's own sources change their kind between a full and an incremental build: a folder
// becomes a file, a folder a link, a file a folder; with no source left a folder, beside a folder
// source that does not change, and beside one that was a file. The whole chain, each source alone from it, and a restore of the older archive alone
// give each name as the archive (the chain's newest) holds it.
TEST_F(ArchiveBuildRuns, ASourceThatChangesKindComesBackAsItsNewestArchiveHoldsIt)
{
    const struct {
        const char* name;
        QStringList sources;
    } cases[] = {
        {"Alone", {QStringLiteral("folder to file"), QStringLiteral("folder to link")}},
        {"Beside", {QStringLiteral("folder to file"), QStringLiteral("folder to link"), QStringLiteral("unchanged")}},
        {"Turned", {QStringLiteral("folder to file"), QStringLiteral("file to folder")}},
    };
    for (const auto& [caseName, sources] : cases) {
        SCOPED_TRACE(caseName);
        const QString tops = m_sources.filePath(QLatin1String(caseName));
        const QString t = tops + QLatin1Char('/');
        ASSERT_TRUE(testsupport::writeFile(t + QStringLiteral("folder to file/inner/x.txt"), "inside the old folder"));
        ASSERT_TRUE(testsupport::writeFile(t + QStringLiteral("folder to file/y.txt"), "also inside"));
        ASSERT_TRUE(testsupport::writeFile(t + QStringLiteral("folder to link/deep/inner.txt"), "deep in the old folder"));
        ASSERT_TRUE(testsupport::writeFile(t + QStringLiteral("file to folder"), "the old file"));
        ASSERT_TRUE(testsupport::writeFile(t + QStringLiteral("unchanged/kept.txt"), "kept"));
        ASSERT_TRUE(setModified(t + QStringLiteral("unchanged/kept.txt"), QDateTime::currentDateTimeUtc().addDays(-2)));
        CBackup* project = addProject(QLatin1String(caseName), m_sources.filePath(QStringLiteral("dest")),
                                      Settings{bmIncremental, true, false, 0}, t + sources.first());
        for (qsizetype i = 1; i < sources.size(); ++i)
            ASSERT_NE(project->addItemFromDisk(t + sources.at(i)), nullptr);
        container().makeSingleSelection(project);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(project->archives().size(), 1u);
        const QMap<QString, QByteArray> before = entriesBelow(tops);

        ASSERT_TRUE(QDir(t + QStringLiteral("folder to file")).removeRecursively());
        ASSERT_TRUE(testsupport::writeFile(t + QStringLiteral("folder to file"), "today a file"));
        ASSERT_TRUE(QDir(t + QStringLiteral("folder to link")).removeRecursively());
        ASSERT_EQ(::symlink("unchanged", QFile::encodeName(t + QStringLiteral("folder to link")).constData()), 0);
        ASSERT_TRUE(QFile::remove(t + QStringLiteral("file to folder")));
        ASSERT_TRUE(testsupport::writeFile(t + QStringLiteral("file to folder/new.txt"), "today in a folder"));
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(project->archives().size(), 2u);
        EXPECT_FALSE(project->lastBuildFailed());
        const QMap<QString, QByteArray> today = entriesBelow(tops);

        // The names of the map below one of the sources (below every source without one).
        const auto below = [&sources](const QMap<QString, QByteArray>& all, const QString& name) {
            QMap<QString, QByteArray> part;
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                const QString top = it.key().section(QLatin1Char('/'), 0, 0);
                if (name.isEmpty() ? sources.contains(top) : top == name)
                    part.insert(it.key(), it.value());
            }
            return part;
        };
        const auto succeeded = [](const QStringList& results) {
            EXPECT_FALSE(results.isEmpty());
            for (const QString& result : results)
                EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
        };
        // With the catalogue as the builds left it, and as after a new start: read back, it keeps
        // nothing below a name that is no folder today, only its history.
        for (bool readBack : {false, true}) {
            SCOPED_TRACE(readBack ? "catalogue read back" : "catalogue of the builds");
            if (readBack) {
                ASSERT_TRUE(project->reload());
            }
            const QString prefix = tops.section(QLatin1Char('/'), -1) + (readBack ? QStringLiteral(" read") : QString());
            {
                SCOPED_TRACE("the whole chain");
                const QString target = m_sources.filePath(prefix + QStringLiteral(" whole"));
                succeeded(restoreResults(project, 1, target, std::nullopt, false));
                EXPECT_EQ(entriesBelow(target + tops), below(today, QString()));
            }
            for (const QString& name : sources) {
                SCOPED_TRACE(name.toStdString());
                const QString target = m_sources.filePath(prefix + QStringLiteral(" one ") + name);
                succeeded(restoreResults(project, 1, target, QStringList{t + name}, false));
                EXPECT_EQ(entriesBelow(target + tops), below(today, name));
            }
            {
                SCOPED_TRACE("the full archive alone");
                const QString target = m_sources.filePath(prefix + QStringLiteral(" older"));
                succeeded(restoreResults(project, 0, target, std::nullopt, true));
                EXPECT_EQ(entriesBelow(target + tops), below(before, QString()));
            }
            for (const QString& name : sources) {
                SCOPED_TRACE("from the full archive alone: " + name.toStdString());
                const QString target = m_sources.filePath(prefix + QStringLiteral(" older ") + name);
                succeeded(restoreResults(project, 0, target, QStringList{t + name}, true));
                EXPECT_EQ(entriesBelow(target + tops), below(before, name));
            }
        }
        project->setSelection(false);
    }
}

// After a full build four files change, three of them keeping an old modification time: one
// replaced by an older file moved over it, one copied in with its times, one grown with its time
// put back, and one plainly edited. The incremental build takes all four, and a whole restore of
// the chain gives the new content of each.
TEST_F(ArchiveBuildRuns, AnIncrementalBuildTakesEveryChangedFileWhateverItsModificationTime)
{
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    const QStringList changing = {QStringLiteral("moved over.txt"), QStringLiteral("copied in.txt"),
                                  QStringLiteral("grown.txt"), QStringLiteral("edited.txt")};
    for (const QString& name : changing) {
        const QString path = m_source + QLatin1Char('/') + name;
        ASSERT_TRUE(testsupport::writeFile(path, "before: " + name.toUtf8()));
        ASSERT_TRUE(setModified(path, old.addDays(1)));
    }
    CBackup* project = addProject(QStringLiteral("Changes"), m_sources.filePath(QStringLiteral("dest")),
                                  Settings{bmIncremental, true, false, 0});
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);

    const QString elsewhere = m_sources.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString older = elsewhere + QStringLiteral("/older.txt");
    ASSERT_TRUE(testsupport::writeFile(older, "moved in, older"));
    ASSERT_TRUE(setModified(older, old));
    ASSERT_EQ(::rename(QFile::encodeName(older).constData(),
                       QFile::encodeName(m_source + QStringLiteral("/moved over.txt")).constData()),
              0);
    const QString copy = elsewhere + QStringLiteral("/copy.txt");
    ASSERT_TRUE(testsupport::writeFile(copy, "copied in with its times"));
    ASSERT_TRUE(setModified(copy, old));
    const platform::RunResult copied = platform::ProcessRunner::run(platform::ProcessRequest(
        QStringLiteral("/bin/cp"), {QStringLiteral("-p"), QStringLiteral("--"), copy, m_source + QStringLiteral("/copied in.txt")}));
    ASSERT_TRUE(copied.success()) << copied.err.constData();
    const QString grown = m_source + QStringLiteral("/grown.txt");
    const QDateTime grownTime = QFileInfo(grown).lastModified();
    {
        QFile file(grown);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(", grown"), 7);
    }
    ASSERT_TRUE(setModified(grown, grownTime));
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/edited.txt"), "edited"));

    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    project->setSelection(false);
    ASSERT_EQ(project->archives().size(), 2u);
    EXPECT_FALSE(project->lastBuildFailed());
    QStringList expected = changing;
    expected.sort();
    EXPECT_EQ(extracted(*project, project->archives()[1].name).keys(), expected);

    // The whole chain, full archive first.
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    m_lines.clear();
    project->setSelection(true);
    project->setSelectedArchiveIndex(1);
    container().restoreSelectedBackups(nullptr, target, std::nullopt, false);
    ASSERT_TRUE(waitUntilIdle());
    project->setSelection(false);
    int results = 0;
    for (const Line& line : m_lines)
        if (line.project == project->getName() && line.text.startsWith(QLatin1String("Restoration from archive"))) {
            ++results;
            EXPECT_TRUE(line.text.contains(QLatin1String("has succeeded"))) << line.text.toStdString();
        }
    EXPECT_EQ(results, 2);
    const QMap<QString, QByteArray> restored = filesBelow(target + m_source);
    EXPECT_EQ(restored, filesBelow(m_source));
    EXPECT_EQ(restored.value(QStringLiteral("moved over.txt")), QByteArray("moved in, older"));
    EXPECT_EQ(restored.value(QStringLiteral("copied in.txt")), QByteArray("copied in with its times"));
    EXPECT_EQ(restored.value(QStringLiteral("grown.txt")), QByteArray("before: grown.txt, grown"));
    EXPECT_EQ(restored.value(QStringLiteral("edited.txt")), QByteArray("edited"));
}

TEST_F(ArchiveBuildRuns, AQueueRunsInListOrderAndAScheduleTickRunsTheLastDueFirst)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVQueue"), QStringLiteral("MVQueue"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    QList<CBackup*> projects;
    for (const char* name : {"A", "B", "C"}) {
        projects << addProject(QString::fromLatin1(name), volume.mountPoint() + QStringLiteral("/Archives"),
                               Settings{bmVersions, false, false, 0});
        projects.last()->setSelection(true);
    }

    container().buildSelectedBackups(nullptr);
    // Waiting projects are in process (waiting in the queue) until their turn.
    EXPECT_EQ(CBackup::m_nTarRunning, 1);
    EXPECT_TRUE(projects[2]->isInProcess());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(startedOrder(), (QStringList{"A", "B", "C"}));
    for (CBackup* project : projects) {
        EXPECT_EQ(project->archives().size(), 1u);
        EXPECT_FALSE(project->isInProcess());
    }

    m_lines.clear();
    for (CBackup* project : projects) {
        project->setSelection(false);
        makeDue(project);
    }
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), 3);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(startedOrder(), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(container().processingMode(), int(cbpmIdle));

    // Nothing due, or the scheduler off: nothing is queued.
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), 0);
    for (CBackup* project : projects)
        makeDue(project);
    container().agentState().setOff(1);
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), 0);
    container().agentState().setOn(1);
    // With an empty queue there is nothing to take out.
    EXPECT_TRUE(container().removeFromProcessing(projects[0]));

    // Restoring the selected projects runs them through the same queue, in list order.
    m_lines.clear();
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    for (CBackup* project : {projects[0], projects[2]}) {
        project->setSelection(true);
        project->setSelectedArchiveIndex(0);
    }
    container().restoreSelectedBackups(nullptr, target, std::nullopt, true);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(container().processingMode(), int(cbpmIdle));
    QStringList restoring;
    for (const Line& line : m_lines)
        if (line.text.startsWith(QLatin1String("Restoring from archive")))
            restoring << line.project;
    EXPECT_EQ(restoring, (QStringList{"A", "C"}));
    QDirIterator found(target, {QStringLiteral("noise.bin")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(found.hasNext());
    EXPECT_EQ(testsupport::readFile(found.next()), testsupport::readFile(m_source + QStringLiteral("/noise.bin")));

    // Without a folder (the places the items came from) and nobody to confirm it: nothing runs.
    m_lines.clear();
    container().restoreSelectedBackups(nullptr, QString(), std::nullopt, true);
    EXPECT_FALSE(container().isQueueNotEmpty());
    EXPECT_EQ(container().processingMode(), int(cbpmIdle));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

TEST_F(ArchiveBuildRuns, ADestinationDiskIsMountedForAScheduledBuildAndUnmountedAfterIt)
{
    const std::shared_ptr<LiveUsbVolumeSource> live = enterUsbDiskGround();
    ASSERT_TRUE(live);

    testsupport::ScopedLoopImage volume(QStringLiteral("MVMount"), QStringLiteral("MVMount"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    live->usbDevice = volume.deviceName();
    CBackup* project = addProject(QStringLiteral("Mounted"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmVersions, true, false, 0});
    ASSERT_EQ(project->getLocationDeviceType(), ldtUSB);
    project->setAutomountDestination(true);
    const QMap<QString, QByteArray> original = filesBelow(m_source);

    // Not mounted when the schedule starts the build: mounted for it, unmounted after it, before
    // the result line.
    ASSERT_TRUE(volume.unmount());
    makeDue(project);
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), 1);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_FALSE(project->lastBuildFailed());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(volume.deviceName()).isEmpty());
    EXPECT_FALSE(project->location().isFlag(lfUnmountAfterRun));
    QStringList texts;
    for (const Line& line : m_lines)
        if (line.project == project->getName())
            texts << line.text;
    const qsizetype mounting = texts.indexOf(QStringLiteral("Mounting target volume..."));
    const qsizetype unmounting = texts.indexOf(QStringLiteral("Unmounting Target volume..."));
    const qsizetype started = texts.indexOf(QStringLiteral("Backup Archive has started"));
    ASSERT_GE(mounting, 0) << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_GE(unmounting, 0) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_LT(started, mounting);
    EXPECT_TRUE(texts.last().endsWith(QLatin1String("has succeeded\n")));
    EXPECT_LT(unmounting, texts.size() - 1);

    // The archive is on the disk.
    ASSERT_TRUE(volume.mount());
    const QString folder = volume.mountPoint() + QStringLiteral("/Archives/") + project->getFileName();
    EXPECT_EQ(extracted(*project, project->archives()[0].name, folder), original);

    // Mounted before the run: it stays mounted after it.
    m_lines.clear();
    makeDue(project);
    EXPECT_EQ(container().checkNeedBackupingOnSchedule(), 1);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(project->archives().size(), 2u);
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(volume.deviceName()), volume.mountPoint());
    for (const Line& line : m_lines)
        EXPECT_NE(line.text, QStringLiteral("Unmounting Target volume..."));
}

// With every tool slowed (tar, gzip, openssl, split, and mount and umount under the disk tool), the
// main thread turns its event loop all through a scheduled build of a compressed, encrypted, split
// archive: from the tick that queues it, through the mount of its destination, the pipeline and the
// catalogue, to the unmount after it.
TEST_F(ArchiveBuildRuns, NoStepOfAScheduledBuildHoldsTheMainThread)
{
    const std::shared_ptr<LiveUsbVolumeSource> live = enterUsbDiskGround();
    ASSERT_TRUE(live);

    testsupport::ScopedLoopImage volume(QStringLiteral("MVSlow"), QStringLiteral("MVSlow"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    live->usbDevice = volume.deviceName();
    CBackup* project = addProject(QStringLiteral("Slow"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmVersions, true, true, 20});
    ASSERT_EQ(project->getLocationDeviceType(), ldtUSB);
    project->setAutomountDestination(true);
    const QMap<QString, QByteArray> original = filesBelow(m_source);
    ASSERT_TRUE(volume.unmount());
    makeDue(project);

    const testsupport::SlowTools slow({CBackupContainer::systemTarPath(), CBArchiveTools::gzipTool(),
                                       CBackupContainer::opensslPath(), CBackupContainer::splitPath(),
                                       QStringLiteral("/usr/bin/mount"), QStringLiteral("/usr/bin/umount")},
                                      QStringLiteral("0.4"));
    ASSERT_TRUE(slow.isValid()) << slow.error().toStdString();
    // As in the program, the tick comes from the running event loop.
    const testsupport::EventLoopGaps gaps;
    QEventLoop loop;
    QTimer idle;
    idle.setInterval(20);
    QObject::connect(&idle, &QTimer::timeout, &loop, [&loop] {
        if (!container().isQueueNotEmpty() && CBackup::m_nTarRunning == 0)
            loop.quit();
    });
    QTimer::singleShot(0, &loop, [&idle] {
        EXPECT_EQ(container().checkNeedBackupingOnSchedule(), 1);
        idle.start();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_LE(gaps.longest(), 250);
    EXPECT_GT(gaps.ticks(), 0);

    // The build did its work: mounted, archived whole, unmounted.
    EXPECT_FALSE(project->lastBuildFailed());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).endsWith(QLatin1String("has succeeded\n")));
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(volume.deviceName()).isEmpty());
    ASSERT_TRUE(volume.mount());
    const QString folder = volume.mountPoint() + QStringLiteral("/Archives/") + project->getFileName();
    EXPECT_EQ(extracted(*project, project->archives()[0].name, folder), original);
}

// The process button's Stop for a project of the queue: one that waits leaves the queue and is never
// built; the one that runs ends without an archive. Either way the queue goes on with the others.
TEST_F(ArchiveBuildRuns, AStoppedProjectIsNeverBuiltAndTheQueueGoesOn)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVStop"), QStringLiteral("MVStop"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    struct Case {
        const char* name;
        int stopped; // the first project of the list runs first, the others wait
        QStringList started;
    };
    const Case cases[] = {{"a waiting project", 1, {"A1", "C1"}}, {"the running project", 0, {"A0", "B0", "C0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        QList<CBackup*> projects;
        for (const char* name : {"A", "B", "C"}) {
            projects << addProject(QString::fromLatin1(name) + QString::number(c.stopped),
                                   volume.mountPoint() + QStringLiteral("/Archives"), Settings{bmVersions, true, false, 0});
            projects.last()->setSelection(true);
        }
        container().buildSelectedBackups(nullptr);
        ASSERT_EQ(CBackup::m_nTarRunning, 1);
        CBackup* stopped = projects[c.stopped];
        auto* runner = dynamic_cast<IBackup*>(&stopped->runner());
        ASSERT_NE(runner, nullptr);
        ASSERT_TRUE(stopped->isInProcess());
        ASSERT_EQ(runner->mainButtonState(), 2);
        runner->stopTar();
        if (c.stopped != 0) {
            // Out of the queue at once, ready to be started again.
            EXPECT_FALSE(stopped->isInProcess());
            EXPECT_EQ(runner->mainButtonState(), 1);
        }
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(startedOrder(), c.started);
        EXPECT_TRUE(stopped->archives().empty());
        EXPECT_TRUE(QDir(stopped->getAbsolutePathName()).entryList(QDir::Files).isEmpty());
        EXPECT_FALSE(stopped->isInProcess());
        for (CBackup* project : projects) {
            if (project != stopped) {
                EXPECT_EQ(project->archives().size(), 1u) << project->getName().toStdString();
            }
            project->setSelection(false);
        }
    }
}

// A source on the system volume that holds what the bundle's system exclude list names: the build
// with the shipped runner leaves those entries out of the archive. The rows are the bundle's own,
// each taken below the source as if the source were the root of a system.
TEST_F(ArchiveBuildRuns, TheBundlesSystemExcludeListLeavesItsEntriesOutOfTheArchive)
{
    const QString root = m_sources.filePath(QStringLiteral("system root"));
    ASSERT_TRUE(QDir().mkpath(root));
    const ILocationPtr place = ILocation::create();
    if (!place->setupWithPath(root) || !IProject::isSystemVolumeLocation(*place))
        GTEST_SKIP() << "the temporary folder is not on the system volume";
    QVariantMap shipped;
    ASSERT_TRUE(platform::PropertyList::readDictionary(
        testsupport::bundlePath() + QStringLiteral("/Contents/Resources/ParamProc.plist"), &shipped));
    const QStringList rows = shipped.value(QStringLiteral("clone_system_excludes")).toString().split(
        QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 8);
    QStringList rooted;
    for (const QString& row : rows) {
        ASSERT_TRUE(row.startsWith(QLatin1Char('/'))) << row.toStdString();
        rooted << root + row;
        // An entry for each row: a file in each folder it names, a file it names by pattern, or the
        // file itself.
        QString entry = root + row;
        if (entry.endsWith(QLatin1String("/*")))
            entry.replace(entry.size() - 1, 1, QStringLiteral("inside"));
        else
            entry.replace(QLatin1Char('*'), QStringLiteral("package"));
        ASSERT_TRUE(testsupport::writeFile(entry, "system")) << entry.toStdString();
    }
    makeBundle({{"Pref identifier", "com.mellorin.MellorinVessora"}},
               {{QStringLiteral("ParamProc.plist"),
                 QVariantMap{{QStringLiteral("clone_system_excludes"), rooted.join(QLatin1Char('\n'))}}}});
    const QStringList kept{QStringLiteral("keep.txt"), QStringLiteral("var/keep.txt"),
                           QStringLiteral("var/cache/apt/archives/keep.txt")};
    for (const QString& file : kept)
        ASSERT_TRUE(testsupport::writeFile(root + QLatin1Char('/') + file, "kept"));

    testsupport::ScopedLoopImage volume(QStringLiteral("MVSysEx"), QStringLiteral("MVSysEx"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    CBackup* project = addProject(QStringLiteral("System"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmVersions, false, false, 0}, root);
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);

    const QByteArray listing = archivetest::runTool(
        CBackupContainer::systemTarPath(), {QStringLiteral("-tf"), QStringLiteral("-")},
        tarStream(*project, project->archives()[0].name));
    QStringList names;
    for (QString name : QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        names << QLatin1Char('/') + name.mid(name.startsWith(QLatin1Char('/')) ? 1 : 0);
    }
    const QStringList expected{root,
                               root + QStringLiteral("/keep.txt"),
                               root + QStringLiteral("/var"),
                               root + QStringLiteral("/var/cache"),
                               root + QStringLiteral("/var/cache/apt"),
                               root + QStringLiteral("/var/cache/apt/archives"),
                               root + QStringLiteral("/var/cache/apt/archives/keep.txt"),
                               root + QStringLiteral("/var/keep.txt")};
    names.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(names, sortedExpected);
    // The whole that the summary's share of modified files is taken of counts the archive's files
    // alone, as the build counts what it archived.
    EXPECT_EQ(project->computeTotalFileCount(), quint64(kept.size()));
}

namespace {

qint64 itemCount(const CBackupItemsContainer& level, qint64* withHistory)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < level.count(); ++i) {
        const CBackupItem* item = level.childAt(i);
        ++count;
        if (!item->history().isEmpty())
            ++*withHistory;
        count += itemCount(*item, withHistory);
    }
    return count;
}

} // namespace

// Two projects built; the list read again as at start-up (top level only); one shown and both
// selected in the properties dialog; OK: the other project's catalogue keeps every item, and its next
// incremental build with nothing changed finds nothing to archive.
TEST_F(ArchiveBuildRuns, PropertiesOfSelectedProjectsAfterAStartKeepTheOthersCatalogue)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVProps"), QStringLiteral("MVProps"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    for (const char* name : {"Shown", "Other"})
        addProject(QString::fromLatin1(name), volume.mountPoint() + QStringLiteral("/Archives"),
                   Settings{bmIncremental, true, false, 0})
            ->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    const auto onDisk = [](const QString& path, qint64* withHistory) {
        CBackup stored(QStringLiteral("Stored"));
        EXPECT_TRUE(stored.load(path, false));
        *withHistory = 0;
        return itemCount(stored, withHistory);
    };
    QString cataloguePath;
    qint64 historyBefore = 0;
    qint64 itemsBefore = 0;
    for (int i = 0; i < container().backupCount(); ++i) {
        CBackup* project = container().backupAt(i);
        ASSERT_EQ(project->archives().size(), 1u) << project->getName().toStdString();
        if (project->getName() == QLatin1String("Other")) {
            cataloguePath = project->backupsCataloguePath();
            itemsBefore = onDisk(cataloguePath, &historyBefore);
        }
    }
    ASSERT_GE(itemsBefore, 5);
    container().saveAllBackups();

    // As at start-up.
    while (container().backupCount() > 0)
        container().removeBackupAt(0);
    container().loadRecentBackups();
    CBackup* shown = container().findBackup(QStringLiteral("Shown"));
    CBackup* other = container().findBackup(QStringLiteral("Other"));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->loadLevel(), quint32(cbllTopLevel));
    container().makeSingleSelection(shown);
    other->setSelection(true);

    IBSettingsViewController sheet(nullptr);
    const QString mount = volume.mountPoint();
    sheet.setVolumeListSource([mount] {
        const ILocationPtr place = ILocation::create();
        place->setupWithPath(mount);
        return QList<ILocationPtr>{place};
    });
    sheet.setRecorderListSource([] { return QList<ILocationPtr>(); });
    ASSERT_TRUE(sheet.showWindowForBackup(shown));
    sheet.archiveForm().sizeLimitTag = 2;
    ASSERT_TRUE(sheet.clickOkChecked());
    EXPECT_EQ(other->archiveSizeLimit(), 700000u);

    qint64 historyAfter = 0;
    EXPECT_EQ(onDisk(cataloguePath, &historyAfter), itemsBefore);
    EXPECT_EQ(historyAfter, historyBefore);
    CBackup reread(QStringLiteral("Reread"));
    ASSERT_TRUE(reread.load(cataloguePath, false));
    EXPECT_EQ(reread.archiveSizeLimit(), 700000u);
    EXPECT_EQ(reread.archives().size(), 1u);

    m_lines.clear();
    container().makeSingleSelection(other);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(other->archives().size(), 1u);
    EXPECT_FALSE(lastLineOf(QStringLiteral("Other"), QStringLiteral("Files to incremental back up are not found")).isEmpty())
        << lastLineOf(QStringLiteral("Other"), QString()).toStdString();
}

// A project header whose record names a path instead of a file name: the name is ignored and the
// project keeps the name of its own files, so that neither the start, the quit, a build nor the
// deletion of the project writes or removes anything outside the Backups folder and the project's
// folder at the destination.
TEST_F(ArchiveBuildRuns, AStoredFileNameThatIsNoPlainNameIsIgnored)
{
    const QString backups = IPathUtil::getBackupsPath();
    const QString destination = m_sources.filePath(QStringLiteral("dest/Archives"));
    for (const char* hostile : {"../outside/planted", "..", "sub/planted", "/planted"}) {
        SCOPED_TRACE(hostile);
        CBackup* project = addProject(QStringLiteral("Planted"), destination, Settings{bmFull, false, false, 0});
        const QString own = project->getFileName();
        const QString catalogue = project->backupsCataloguePath();
        project->setFileName(QString::fromLatin1(hostile));
        ASSERT_TRUE(project->saveTo(catalogue, true));
        // The files keep the project's own name; only the record inside names the path.
        ASSERT_TRUE(QFileInfo::exists(CBackupContainer::QVProjectHeaderFileName(catalogue)));
        while (container().backupCount() > 0)
            container().removeBackupAt(0);
        const auto outside = [&] {
            QStringList found;
            for (const QString& root : {QFileInfo(backups).absolutePath(), m_sources.path()}) {
                QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QString path = it.next();
                    if (path.contains(QLatin1String("planted")) || path.contains(QLatin1String("outside")))
                        found << path;
                }
            }
            return found;
        };

        // Start: the project is read with its file's own name.
        container().loadRecentBackups();
        ASSERT_EQ(container().backupCount(), 1);
        project = container().backupAt(0);
        EXPECT_EQ(project->getFileName(), own);
        EXPECT_EQ(project->backupsCataloguePath(), catalogue);
        // Quit, then a build: into the Backups folder and the project's own folder only.
        project->setChanged(true);
        container().saveAllBackups();
        project->setSelection(true);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(project->archives().size(), 1u);
        EXPECT_EQ(project->getAbsolutePathName(), destination + QLatin1Char('/') + own);
        EXPECT_TRUE(QFileInfo::exists(destination + QLatin1Char('/') + own + QLatin1Char('/') + project->archives()[0].name));
        EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{own});
        EXPECT_EQ(outside(), QStringList());
        // Deleting the project removes its own files and nothing else.
        container().removeBackup(project);
        EXPECT_FALSE(QFileInfo::exists(catalogue));
        EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(outside(), QStringList());
        ASSERT_TRUE(QDir(destination).removeRecursively());
    }
}

// A catalogue copied by hand in the Backups folder still names the original's file inside. From the
// start on, the copy keeps the name of its own file: a quit writes each project into its own
// catalogue, after a restart each holds its own settings, and the copy builds into a folder of its
// own.
TEST_F(ArchiveBuildRuns, ACatalogueCopiedByHandKeepsToItsOwnFiles)
{
    CopiedCatalogue made;
    ASSERT_NO_FATAL_FAILURE(builtProjectCopiedByHand(&made));
    const auto& [destination, own, catalogue, originalFolder, originalArchives, copyName, copied] = made;
    const auto byFileName = [](const QString& name) -> CBackup* {
        for (int i = 0; i < container().backupCount(); ++i)
            if (container().backupAt(i)->getFileName() == name)
                return container().backupAt(i);
        return nullptr;
    };

    // Start: two projects, each with the name of its own file.
    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 2);
    CBackup* copy = byFileName(copyName);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(byFileName(own), nullptr);
    EXPECT_EQ(copy->backupsCataloguePath(), copied);
    EXPECT_NE(copy->getAbsolutePathName(), originalFolder);
    // The user renames the copy; quit.
    copy->setName(QStringLiteral("Copy"));
    copy->setChanged(true);
    container().saveAllBackups();
    while (container().backupCount() > 0)
        container().removeBackupAt(0);

    // Restart: each project holds its own settings; the copy builds beside the original.
    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 2);
    CBackup* original = byFileName(own);
    copy = byFileName(copyName);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(original->getName(), QStringLiteral("Original"));
    EXPECT_EQ(copy->getName(), QStringLiteral("Copy"));
    copy->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    copy->setSelection(false);
    EXPECT_FALSE(copy->lastBuildFailed());
    EXPECT_EQ(QDir(originalFolder).entryList(QDir::Files), originalArchives);
    EXPECT_EQ(QDir(copy->getAbsolutePathName()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

// The same copy while the original's catalogue is damaged: the damaged project keeps its files, and
// the copy, which loads whole, still builds into a folder of its own and writes only its own
// catalogue.
TEST_F(ArchiveBuildRuns, ACopyOfAProjectWhoseCatalogueIsDamagedKeepsToItsOwnFiles)
{
    CopiedCatalogue made;
    ASSERT_NO_FATAL_FAILURE(builtProjectCopiedByHand(&made));
    const auto& [destination, own, catalogue, originalFolder, originalArchives, copyName, copied] = made;
    // The original's catalogue loses its end.
    QByteArray damaged = testsupport::readFile(catalogue);
    ASSERT_GT(damaged.size(), 40);
    damaged.chop(damaged.size() / 2);
    ASSERT_TRUE(testsupport::writeFile(catalogue, damaged));
    const QByteArray originalHeader = testsupport::readFile(CBackupContainer::QVProjectHeaderFileName(catalogue));

    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 2);
    CBackup* copy = nullptr;
    CBackup* kept = nullptr;
    for (int i = 0; i < container().backupCount(); ++i)
        (container().backupAt(i)->isCatalogueDamaged() ? kept : copy) = container().backupAt(i);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getFileName(), own);
    EXPECT_EQ(copy->getFileName(), copyName);
    EXPECT_EQ(copy->backupsCataloguePath(), copied);
    EXPECT_NE(copy->getAbsolutePathName(), originalFolder);
    copy->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    copy->setSelection(false);
    EXPECT_FALSE(copy->lastBuildFailed());
    copy->setChanged(true);
    container().saveAllBackups();
    EXPECT_EQ(QDir(originalFolder).entryList(QDir::Files), originalArchives);
    EXPECT_EQ(QDir(copy->getAbsolutePathName()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(testsupport::readFile(catalogue), damaged);
    EXPECT_EQ(testsupport::readFile(CBackupContainer::QVProjectHeaderFileName(catalogue)), originalHeader);
}

namespace {

// Confirms a restore to the places the items came from, as the user's "Continue" does.
class ConfirmingController : public CBackupProcessController {
public:
    // The global container outlives the test: it must not keep this one.
    ~ConfirmingController() override { CBackupContainer::m_globalBackupContainer.forgetProcessController(this); }
    bool burnDisc(int) override { return false; }
    bool kilnarDisc(int) override { return false; }
    bool confirmRestoreToOriginalPlaces() override { return true; }
};

struct FileState {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState&) const = default;
};

QMap<QString, FileState> stateBelow(const QString& folder)
{
    QMap<QString, FileState> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, {testsupport::readFile(path), QFileInfo(path).lastModified()});
    }
    return files;
}

} // namespace

// Each queued project does what it was queued for: a restore asked for while builds wait, or a
// mount that queues a build while a restore waits, changes no other waiting request.
TEST_F(ArchiveBuildRuns, EveryQueuedProjectKeepsItsOwnOperation)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVQueue"), QStringLiteral("MVQueue"), QStringLiteral("24M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    const QString archives = volume.mountPoint() + QStringLiteral("/Archives");
    ConfirmingController controller;

    struct Case {
        const char* name;
        bool byMount; // B is queued by a mount of its volume after D's restore, not before it by the user
    };
    for (const Case& c : {Case{"a restore asked for while a build waits", false},
                          Case{"a mount queues a build while a restore waits", true}}) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        const QString tag = QString::number(int(c.byMount));
        QMap<QString, CBackup*> projects;
        QMap<QString, QString> sources;
        for (const char* letter : {"A", "B", "D"}) {
            const QString name = QString::fromLatin1(letter) + tag;
            const QString source = m_sources.filePath(name);
            ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/one.txt"), name.toUtf8() + " first"));
            ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/deep/two.bin"), QByteArray(40000, letter[0])));
            ASSERT_TRUE(setModified(source + QStringLiteral("/one.txt"), QDateTime::currentDateTimeUtc().addDays(-2)));
            sources.insert(QString::fromLatin1(letter), source);
            projects.insert(QString::fromLatin1(letter), addProject(name, archives, Settings{bmVersions, true, false, 0}, source));
        }
        CBackup* a = projects.value(QStringLiteral("A"));
        CBackup* b = projects.value(QStringLiteral("B"));
        CBackup* d = projects.value(QStringLiteral("D"));
        // B and D have an archive each, to be restored from.
        for (CBackup* project : {b, d})
            project->setSelection(true);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(b->archives().size(), 1u);
        ASSERT_EQ(d->archives().size(), 1u);
        for (CBackup* project : {b, d}) {
            project->setSelection(false);
            project->setSelectedArchiveIndex(0);
        }
        const QMap<QString, FileState> dBuilt = stateBelow(sources.value(QStringLiteral("D")));
        // Since then B got a newer file, and D lost one and had the other changed.
        ASSERT_TRUE(testsupport::writeFile(sources.value(QStringLiteral("B")) + QStringLiteral("/one.txt"), "B newer"));
        ASSERT_TRUE(QFile::remove(sources.value(QStringLiteral("D")) + QStringLiteral("/one.txt")));
        ASSERT_TRUE(testsupport::writeFile(sources.value(QStringLiteral("D")) + QStringLiteral("/deep/two.bin"), "gone"));
        const QMap<QString, FileState> bBefore = stateBelow(sources.value(QStringLiteral("B")));
        if (c.byMount) {
            b->setProcessOnMount(true);
            ASSERT_TRUE(b->isNeedToProcessOnMount(volume.mountPoint()));
        }

        // A builds; B waits for its build (queued by the user) ...
        a->setSelection(true);
        if (!c.byMount)
            b->setSelection(true);
        container().buildSelectedBackups(&controller);
        ASSERT_GT(CBackup::m_nTarRunning, 0);
        ASSERT_TRUE(a->isInProcess());
        a->setSelection(false);
        b->setSelection(false);
        // ... and D is to be restored to the places its items came from.
        d->setSelection(true);
        container().restoreSelectedBackups(&controller, QString(), std::nullopt, false);
        d->setSelection(false);
        if (c.byMount) {
            // B's volume is mounted while A builds and D waits.
            EXPECT_EQ(container().checkNeedBackupingOnMount(volume.mountPoint()), 1);
        }
        EXPECT_EQ(container().processingList().size(), 2);
        EXPECT_TRUE(b->isInProcess());
        EXPECT_TRUE(d->isInProcess());
        ASSERT_TRUE(waitUntilIdle());

        EXPECT_EQ(a->archives().size(), 1u);
        EXPECT_FALSE(a->lastBuildFailed());
        EXPECT_EQ(b->archives().size(), 2u);
        EXPECT_FALSE(b->lastBuildFailed());
        EXPECT_EQ(stateBelow(sources.value(QStringLiteral("B"))), bBefore) << "B's source was touched";
        EXPECT_TRUE(tarStream(*b, b->archives().back().name).contains("B newer"));
        EXPECT_EQ(d->archives().size(), 1u);
        const QMap<QString, FileState> dAfter = stateBelow(sources.value(QStringLiteral("D")));
        ASSERT_EQ(dAfter.keys(), dBuilt.keys());
        for (const QString& path : dAfter.keys())
            EXPECT_EQ(dAfter.value(path).bytes, dBuilt.value(path).bytes) << path.toStdString();
        EXPECT_FALSE(lastLineOf(d->getName(), QStringLiteral("Restoration from archive")).isEmpty());
        EXPECT_EQ(container().processingMode(), int(cbpmIdle));
        for (CBackup* project : {a, b, d})
            EXPECT_FALSE(project->isInProcess()) << project->getName().toStdString();
    }
}

// A restore the user cancels takes only itself out of the queue: the build that waits still runs, and
// no project stays in process.
TEST_F(ArchiveBuildRuns, ACancelledRestoreLeavesTheWaitingBuilds)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVCancel"), QStringLiteral("MVCancel"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    const QString archives = volume.mountPoint() + QStringLiteral("/Archives");
    CBackup* a = addProject(QStringLiteral("A"), archives, Settings{bmVersions, true, false, 0});
    CBackup* b = addProject(QStringLiteral("B"), archives, Settings{bmVersions, true, false, 0});
    a->setSelection(true);
    b->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_GT(CBackup::m_nTarRunning, 0);
    a->setSelection(false);
    b->setSelection(false);
    // C is to be restored to the places its items came from, and nobody confirms that.
    CBackup* c = addProject(QStringLiteral("C"), archives, Settings{bmVersions, true, false, 0});
    c->setSelection(true);
    container().restoreSelectedBackups(nullptr, QString(), std::nullopt, false);
    EXPECT_EQ(container().processingList(), QList<CBackup*>{b});
    EXPECT_FALSE(c->isInProcess());
    EXPECT_TRUE(b->isInProcess());
    c->setSelection(false);
    // A restore asked for the project that builds now waits for the build; the build goes on as one.
    auto* running = dynamic_cast<IBackup*>(&a->runner());
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(running->currentOperation(), int(cboBuilding));
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    a->setSelection(true);
    container().restoreSelectedBackups(nullptr, target, std::nullopt, false);
    a->setSelection(false);
    EXPECT_EQ(running->currentOperation(), int(cboBuilding));
    EXPECT_EQ(container().processingList(), (QList<CBackup*>{b, a}));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(startedOrder(), (QStringList{"A", "B"}));
    EXPECT_EQ(a->archives().size(), 1u);
    EXPECT_FALSE(a->lastBuildFailed());
    EXPECT_EQ(b->archives().size(), 1u);
    for (CBackup* project : {a, b, c})
        EXPECT_FALSE(project->isInProcess()) << project->getName().toStdString();
}

// A catalogue damaged inside its second source, as the next start finds it: the top level reads, the
// whole does not. The project builds and restores nothing, says which file is damaged and how, and
// neither a run nor the quit's save writes over the damaged files.
TEST_F(ArchiveBuildRuns, ACatalogueDamagedInsideItsSecondSourceIsNeverUsedNorWritten)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVDamage"), QStringLiteral("MVDamage"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    const QString second = m_sources.filePath(QStringLiteral("second"));
    ASSERT_TRUE(testsupport::writeFile(second + QStringLiteral("/inner/zqchild.txt"), "second source"));
    CBackup* project = addProject(QStringLiteral("Damaged"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmVersions, true, false, 0});
    ASSERT_NE(project->addItemFromDisk(second), nullptr);
    ASSERT_EQ(project->count(), 2);
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);
    ASSERT_FALSE(project->lastBuildFailed());
    const QString catalogue = project->backupsCataloguePath();
    const QString header = CBackupContainer::QVProjectHeaderFileName(catalogue);
    ASSERT_TRUE(project->save());

    // A name below the second source gets a "/" in the file: the blocks keep their lengths.
    QByteArray bytes = testsupport::readFile(catalogue);
    const QString childName = QStringLiteral("zqchild.txt");
    const QByteArray utf16(reinterpret_cast<const char*>(childName.utf16()), childName.size() * 2);
    const qsizetype at = bytes.indexOf(utf16);
    ASSERT_GE(at, 0);
    ASSERT_EQ(bytes.indexOf(utf16, at + 1), -1);
    bytes[at + 2] = '/';
    ASSERT_TRUE(testsupport::writeFile(catalogue, bytes));
    const QByteArray headerBytes = testsupport::readFile(header);

    // The next start.
    while (container().backupCount() > 0)
        container().removeBackupAt(0);
    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 1);
    project = container().backupAt(0);
    const QString fileName = QFileInfo(catalogue).fileName();

    m_lines.clear();
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(project->isCatalogueDamaged());
    EXPECT_TRUE(project->catalogueDamage().contains(fileName)) << project->catalogueDamage().toStdString();
    EXPECT_TRUE(project->catalogueDamage().contains(QLatin1String("item name is not one path component")))
        << project->catalogueDamage().toStdString();
    EXPECT_TRUE(project->lastBuildFailed());
    EXPECT_EQ(project->archives().size(), 1u);
    EXPECT_EQ(filesBelow(volume.mountPoint() + QStringLiteral("/Archives")).size(), 1);
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("The catalogue of project")).contains(fileName));
    EXPECT_EQ(project->count(), 0) << "a part of the catalogue is in use";

    // A restore of the archive, whole, to a folder: nothing comes back, and the message says why.
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    project->setSelectedArchiveIndex(0);
    m_lines.clear();
    container().restoreSelectedBackups(nullptr, target, std::nullopt, false);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("The catalogue of project")).contains(fileName));
    EXPECT_FALSE(project->isInProcess());

    // Nothing is written over the files, neither by a save nor by the quit's.
    EXPECT_FALSE(project->save());
    EXPECT_FALSE(project->saveProperties());
    container().saveAllBackups();
    EXPECT_EQ(testsupport::readFile(catalogue), bytes);
    EXPECT_EQ(testsupport::readFile(header), headerBytes);
}

// A restore of a project read to its top level reads its whole catalogue first, and lets events run
// meanwhile: a schedule tick then starts nothing beside it, and the queue goes on once it runs.
TEST_F(ArchiveBuildRuns, ATickWhileARestoreReadsItsCatalogueStartsNothingBesideIt)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVTick"), QStringLiteral("MVTick"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    for (const char* name : {"First", "Second"})
        addProject(QString::fromLatin1(name), volume.mountPoint() + QStringLiteral("/Archives"),
                   Settings{bmVersions, true, false, 0})
            ->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    // The next start: both read to their top level.
    while (container().backupCount() > 0)
        container().removeBackupAt(0);
    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 2);
    for (int i = 0; i < 2; ++i) {
        CBackup* project = container().backupAt(i);
        ASSERT_EQ(project->loadLevel(), quint32(cbllTopLevel));
        ASSERT_EQ(project->archives().size(), 1u);
        project->setSelectedArchiveIndex(0);
        project->setSelection(true);
    }

    int runningAtTheTick = -1;
    QTimer::singleShot(0, [&runningAtTheTick] {
        container().processNext();
        runningAtTheTick = CBackup::m_nTarRunning;
    });
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    m_lines.clear();
    container().restoreSelectedBackups(nullptr, target, std::nullopt, false);
    EXPECT_EQ(runningAtTheTick, 0) << "the tick started a second project while the first read its catalogue";
    ASSERT_TRUE(waitUntilIdle());
    int restored = 0;
    for (const Line& line : m_lines)
        if (line.text.startsWith(QLatin1String("Restoration from archive")) && line.text.contains(QLatin1String("has succeeded")))
            ++restored;
    EXPECT_EQ(restored, 2);
}

namespace {

// The program's password dialog with a user who answers from a script: every window it shows runs
// the script, which sees the dialog and the window. Installed once for the whole test program.
struct ScriptedPasswordUser {
    static std::function<void(IPasswordInputDialog&, IPasswordInputDialog::Window)>& script()
    {
        static std::function<void(IPasswordInputDialog&, IPasswordInputDialog::Window)> current;
        return current;
    }
    class View : public IPasswordInputDialog::View {
    public:
        explicit View(IPasswordInputDialog* dialog) : m_dialog(dialog) {}
        int runModal(IPasswordInputDialog::Window window) override
        {
            m_code.reset();
            if (script())
                script()(*m_dialog, window);
            return m_code.value_or(0);
        }
        void stopModal(IPasswordInputDialog::Window, int code) override { m_code = code; }
        void closeWindow(IPasswordInputDialog::Window) override {}
        void showCriticalSheet(IPasswordInputDialog::Window, const QString&, std::function<void()> ended) override
        {
            ended();
        }
        void beep() override {}

    private:
        IPasswordInputDialog* m_dialog;
        std::optional<int> m_code;
    };
    static void install()
    {
        IPasswordInputDialog::setViewFactory([](IPasswordInputDialog* dialog) { return std::make_unique<View>(dialog); });
    }
};

// The listing folders of tar's FIFOs in the private temporary folder.
QStringList listingFolders()
{
    return QDir(platform::PrivateTemp::root()).entryList({QStringLiteral("listing-*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

// An encrypted project built and restored through the program's password dialog: while each run
// waits for its password the status line says so, and a wrong password is called wrong.
TEST_F(ArchiveBuildRuns, WhileARunWaitsForItsPasswordTheStatusLineSaysSo)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVWait"), QStringLiteral("MVWait"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    // The program's runner, which asks the user.
    CBackup::setRunnerFactory(nullptr);
    ScriptedPasswordUser::install();
    CBackup* project = addProject(QStringLiteral("Sealed"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmFull, true, true, 0});
    const QString password = QStringLiteral("Right-Pass-7");
    QStringList statusWhenAsked;
    QStringList warnings;
    ScriptedPasswordUser::script() = [&](IPasswordInputDialog& dialog, IPasswordInputDialog::Window window) {
        using Control = IPasswordInputDialog::Control;
        statusWhenAsked << project->runner().lastStatusString();
        if (window == IPasswordInputDialog::Window::Full) {
            dialog.typeText(Control::FullPassword, password);
            dialog.typeText(Control::FullVerify, password);
            dialog.click(Control::FullOk);
            return;
        }
        dialog.typeText(Control::SmallPassword, QStringLiteral("wrong one"));
        dialog.click(Control::SmallOk);
        warnings << dialog.controlState(Control::SmallWarning).text;
        dialog.typeText(Control::SmallPassword, password);
        dialog.click(Control::SmallOk);
    };

    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u) << lastLineOf(project->getName(), QString()).toStdString();
    ASSERT_EQ(statusWhenAsked.size(), 1);
    EXPECT_EQ(statusWhenAsked.first(), "Waiting for the password to build \"Sealed\"...");

    // A whole restore into a folder: the last status was the build's success.
    ASSERT_TRUE(project->runner().lastStatusString().contains("succeeded")) << project->runner().lastStatusString().toStdString();
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    // As the restore sheet chooses it.
    project->setSelectedArchiveIndex(0);
    container().restoreSelectedBackups(nullptr, target, std::nullopt, false);
    ASSERT_TRUE(waitUntilIdle());
    QStringList said;
    for (const Line& line : m_lines)
        said << line.text;
    ASSERT_EQ(statusWhenAsked.size(), 2) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(statusWhenAsked.last(), "Waiting for the password to restore \"Sealed\"...");
    EXPECT_EQ(warnings, QStringList{"The password is wrong"});
    EXPECT_EQ(filesBelow(target + m_source), filesBelow(m_source));
    ScriptedPasswordUser::script() = nullptr;
}

// A temporary folder with no room left: the build fails and says why.
TEST_F(ArchiveBuildRuns, AFullTemporaryFolderFailsTheBuildWithItsReason)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVTmpFull"), QStringLiteral("MVTmpFull"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    testsupport::ScopedTmpfs temporary(QStringLiteral("256k"));
    ASSERT_TRUE(temporary.isMounted());
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(true, QStringLiteral("UseCustomTmpFolder")));
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(temporary.path(), QStringLiteral("CustomTmpFolder")));
    ASSERT_TRUE(IPathUtil::getTmpFolderPath().startsWith(temporary.path()));
    QFile filler(temporary.path() + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray chunk(4096, 'x');
    while (filler.write(chunk) == chunk.size() && filler.flush()) {
    }
    filler.close();

    CBackup* project = addProject(QStringLiteral("Roomless"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmFull, true, false, 0});
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(project->archives().empty());
    EXPECT_TRUE(project->lastBuildFailed());
    const QString failed = lastLineOf(project->getName(), QStringLiteral("Failed to start building"));
    EXPECT_TRUE(failed.contains(QStringLiteral("No space left on device"))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(temporary.path())) << failed.toStdString();
    EXPECT_EQ(project->runner().lastStatusString(), failed);
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(false, QStringLiteral("UseCustomTmpFolder")));
}

// Each step's FIFO folder goes when the step ends, not at the next step.
TEST_F(ArchiveBuildRuns, TheListingFifoFolderGoesWhenItsStepEnds)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVFifo"), QStringLiteral("MVFifo"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    ASSERT_TRUE(listingFolders().isEmpty()) << listingFolders().join(' ').toStdString();
    CBackup* project = addProject(QStringLiteral("Piped"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmFull, true, false, 0});
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    // While tar runs its listing has a folder.
    ASSERT_TRUE(project->isInProcess());
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_FALSE(project->isInProcess());
    EXPECT_TRUE(listingFolders().isEmpty()) << listingFolders().join(' ').toStdString();
}

// A build with administrator rights: wherever it waits for the rights (the authorization window),
// the status line says so, not the count of the file list made before.
TEST_F(ArchiveBuildRuns, WhileABuildWaitsForAdministratorRightsTheStatusLineSaysSo)
{
    CBackup::setRunnerFactory(nullptr);
    CBackup* project = addProject(QStringLiteral("Rooted"), m_sources.filePath(QStringLiteral("Archives")),
                                  Settings{bmFull, false, false, 0});
    project->setUseAdminRights(true);
    // The rights as root has them, noting the status line each time they are asked for.
    struct NotingRights : QVRootAdminRights {
        std::function<QString()> status;
        QStringList statusWhenAsked;
        bool authorize() override
        {
            statusWhenAsked << status();
            return QVRootAdminRights::authorize();
        }
    } rights;
    rights.status = [&] { return project->runner().lastStatusString(); };
    QVAdminRights::setShared(&rights);
    const auto restore = qScopeGuard([] { QVAdminRights::setShared(nullptr); });

    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);
    ASSERT_FALSE(rights.statusWhenAsked.isEmpty());
    for (const QString& status : rights.statusWhenAsked)
        EXPECT_FALSE(status.contains(QStringLiteral("items processed"))) << status.toStdString();
    EXPECT_EQ(rights.statusWhenAsked.first(), QStringLiteral("Waiting for administrator rights to build \"Rooted\"..."));
}

// An item of an older archive shows in the restore sheet as that archive holds it: its kind and
// size there and the time of the build that wrote it, not today's kind and size and the newer
// build's time.
TEST_F(ArchiveBuildRuns, TheRestoreSheetShowsWhatTheChosenArchiveHolds)
{
    const QString turnedFile = m_source + QStringLiteral("/folder then file");
    const QString turnedFolder = m_source + QStringLiteral("/file then folder");
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const QString held = m_source + QStringLiteral("/held.txt");
        ASSERT_TRUE(testsupport::writeFile(held, QByteArray(55, 'x')));
        QFile::remove(turnedFile);
        ASSERT_TRUE(QDir(turnedFolder).removeRecursively());
        ASSERT_TRUE(testsupport::writeFile(turnedFile + QStringLiteral("/inner.txt"), "in the old folder"));
        ASSERT_TRUE(testsupport::writeFile(turnedFolder, QByteArray(15, 'f')));
        CBackup* project = addProject(compressed ? QStringLiteral("HeldZ") : QStringLiteral("Held"),
                                      m_sources.filePath(QStringLiteral("Archives")),
                                      Settings{bmVersions, compressed, false, 0});
        container().makeSingleSelection(project);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(project->archives().size(), 1u);
        // The next build's name differs by its second.
        const qint64 first = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > first; }, 5000));
        ASSERT_TRUE(testsupport::writeFile(held, QByteArray(10, 'y')));
        ASSERT_TRUE(QDir(turnedFile).removeRecursively());
        ASSERT_TRUE(testsupport::writeFile(turnedFile, QByteArray(12, 'n')));
        ASSERT_TRUE(QFile::remove(turnedFolder));
        ASSERT_TRUE(testsupport::writeFile(turnedFolder + QStringLiteral("/new.txt"), "in the new folder"));
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(project->archives().size(), 2u);

        // The restore sheet as the main window opens it, the older archive chosen.
        IBContentViewController sheet(true, &container());
        ASSERT_TRUE(sheet.showRestoreDetailsScheetForBackup(project));
        int older = -1;
        for (int position = 0; position < sheet.backupArchives().size(); ++position)
            if (sheet.backupArchives().at(position).tag == 0)
                older = position;
        ASSERT_GE(older, 0);
        sheet.changeBackupArchive(older);
        ASSERT_EQ(project->selectedArchiveIndex(), 0);
        const auto rowNamed = [&](const char* name) {
            IBackupItem* row = nullptr;
            for (IBackupItem* top : sheet.rootRows())
                for (int i = 0; i < sheet.childCount(top); ++i)
                    if (IBackupItem* child = sheet.child(top, i); child->getBackupItem()->getName() == QLatin1String(name))
                        row = child;
            return row;
        };
        IBackupItem* row = rowNamed("held.txt");
        ASSERT_NE(row, nullptr);
        IBackupItem* folderThen = rowNamed("folder then file");
        IBackupItem* fileThen = rowNamed("file then folder");
        ASSERT_NE(folderThen, nullptr);
        ASSERT_NE(fileThen, nullptr);
        const QString size55 = ICommon::fileKindOrSizeString(false, false, 55);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.columnValue(row, "Size").toString() == size55; }, 20000))
            << sheet.columnValue(row, "Size").toString().toStdString();
        const auto built = archiveFileNameInfo(project->archives()[0].name);
        ASSERT_TRUE(built);
        EXPECT_EQ(sheet.columnValue(row, "DateModified").toString(), ICommon::generalStringFromDateTime(built->wallClock()));
        const QString folderKind = ICommon::fileKindOrSizeString(false, true, 0);
        EXPECT_EQ(sheet.columnValue(folderThen, "Size").toString(), folderKind);
        EXPECT_EQ(sheet.columnValue(fileThen, "Size").toString(), ICommon::fileKindOrSizeString(false, false, 15));
        EXPECT_FALSE(sheet.isExpandable(fileThen, false));
        for (IBackupItem* turned : {folderThen, fileThen})
            EXPECT_EQ(sheet.columnValue(turned, "DateModified").toString(), ICommon::generalStringFromDateTime(built->wallClock()));

        // The newer archive shows the newer file.
        int newer = -1;
        for (int position = 0; position < sheet.backupArchives().size(); ++position)
            if (sheet.backupArchives().at(position).tag == 1)
                newer = position;
        sheet.changeBackupArchive(newer);
        const QString size10 = ICommon::fileKindOrSizeString(false, false, 10);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.columnValue(row, "Size").toString() == size10; }, 20000))
            << sheet.columnValue(row, "Size").toString().toStdString();
        const auto rebuilt = archiveFileNameInfo(project->archives()[1].name);
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(sheet.columnValue(row, "DateModified").toString(), ICommon::generalStringFromDateTime(rebuilt->wallClock()));
        EXPECT_EQ(sheet.columnValue(folderThen, "Size").toString(), ICommon::fileKindOrSizeString(false, false, 12));
        EXPECT_FALSE(sheet.isExpandable(folderThen, false));
        EXPECT_EQ(sheet.columnValue(fileThen, "Size").toString(), folderKind);
        EXPECT_TRUE(sheet.isExpandable(fileThen, false));
        for (IBackupItem* turned : {folderThen, fileThen})
            EXPECT_EQ(sheet.columnValue(turned, "DateModified").toString(), ICommon::generalStringFromDateTime(rebuilt->wallClock()));
        QFile::remove(held);
    }
}

namespace {

// The files of a folder by name, with their bytes (links by their target).
QMap<QString, QByteArray> entriesOf(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        entries.insert(info.fileName(), info.isSymLink() ? "link:" + QFile::encodeName(info.symLinkTarget())
                                        : info.isDir()   ? QByteArray("folder")
                                                         : testsupport::readFile(info.filePath()));
    return entries;
}

} // namespace

// A build whose program was killed leaves what its tools wrote (they may even finish it) in the
// archive folder, unlisted. The next build, and the next start, remove every such file of the
// project's naming, volumes too, and tell it; the listed archives, links, folders and files of any
// other name stay as they are, and nothing goes while a build of the project holds its lock.
TEST_F(ArchiveBuildRuns, ArchiveFilesThatTheCatalogueDoesNotListGoAtTheNextBuildAndStart)
{
    const QString destination = m_sources.filePath(QStringLiteral("dest/Archives"));
    CBackup* project = addProject(QStringLiteral("Left Over"), destination, Settings{bmVersions, true, false, 0});
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);
    const QString folder = project->getAbsolutePathName();
    const QString fileName = project->getFileName();

    // What killed builds left: one archive that tar finished, one split into volumes, each named as
    // the project names its archives; beside them what is no archive of the project.
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    const auto leftBehind = [&](int n) {
        const QString whole = makeArchiveFileName(bmVersions, project->getName(), true, cmNone, past.addSecs(10 * n));
        runTool(CBackupContainer::systemTarPath(),
                {QStringLiteral("-czf"), folder + QLatin1Char('/') + whole, QStringLiteral("-C"), m_source, QStringLiteral(".")}, {});
        const QString split = makeArchiveFileName(bmVersions, project->getName(), true, cmAES256, past.addSecs(10 * n + 1));
        const QByteArray stream = runTool(CBackupContainer::systemTarPath(), {QStringLiteral("-czf"), QStringLiteral("-"),
                                                                              QStringLiteral("-C"), m_source, QStringLiteral(".")}, {});
        runTool(CBackupContainer::splitPath(), {QStringLiteral("-b"), QStringLiteral("20000"), QStringLiteral("-a"), QStringLiteral("3"),
                                                QStringLiteral("-"), folder + QLatin1Char('/') + split + QLatin1Char('.')},
                stream);
        QStringList names{whole};
        for (const QString& file : QDir(folder).entryList(QDir::Files))
            if (file.startsWith(split))
                names << file;
        // Each build told its archive's name before its tools wrote.
        const QByteArray record = testsupport::readFile(project->buildRecordPath());
        EXPECT_TRUE(testsupport::writeFile(project->buildRecordPath(),
                                           record + QFile::encodeName(whole) + '\n' + QFile::encodeName(split) + '\n'));
        return names;
    };
    QStringList orphans = leftBehind(0);
    ASSERT_GE(orphans.size(), 3) << orphans.join(u' ').toStdString();
    const QString named = makeArchiveFileName(bmFull, project->getName(), true, cmNone, past.addSecs(100));
    ASSERT_EQ(::symlink(QFile::encodeName(m_source + QStringLiteral("/noise.bin")).constData(),
                        QFile::encodeName(folder + QLatin1Char('/') + named).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + makeArchiveFileName(bmFull, project->getName(), true, cmNone, past.addSecs(200))));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "the user's"));
    // An archive of the project that no build left unfinished (its catalogue came back from an older
    // copy, say) is the user's all the same.
    runTool(CBackupContainer::systemTarPath(),
            {QStringLiteral("-czf"), folder + QLatin1Char('/') + makeArchiveFileName(bmVersions, project->getName(), true, cmNone, past.addSecs(300)),
             QStringLiteral("-C"), m_source, QStringLiteral(".")},
            {});
    // A file of the listed archive's own stem belongs to it, whatever its form.
    ASSERT_TRUE(testsupport::writeFile(folder + QLatin1Char('/') + project->archives()[0].name + QStringLiteral(".aaa"), "its own"));
    ASSERT_TRUE(testsupport::writeFile(folder + QLatin1Char('/') + makeArchiveFileName(bmFull, QStringLiteral("Other"), true, cmNone, past),
                                       "another project's name"));
    QMap<QString, QByteArray> kept = entriesOf(folder);
    for (const QString& orphan : std::as_const(orphans))
        kept.remove(orphan);
    const auto toldRemoved = [&](const QString& name) {
        return lastLineOf(project->getName(), QStringLiteral("Archive file \"") + folder + QLatin1Char('/') + name + QLatin1Char('"'))
            .endsWith(QLatin1String("it has been removed"));
    };

    // While another program's build holds the project's lock, nothing goes.
    {
        platform::FileLock otherBuild;
        ASSERT_EQ(otherBuild.lock(project->buildLockPath()), platform::FileLock::Result::Locked);
        EXPECT_EQ(project->removeUnlistedArchives(), 0);
        for (const QString& orphan : std::as_const(orphans))
            EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + orphan)) << orphan.toStdString();
    }

    // The next build.
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_FALSE(project->lastBuildFailed());
    ASSERT_EQ(project->archives().size(), 2u);
    for (const QString& orphan : std::as_const(orphans)) {
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + orphan)) << orphan.toStdString();
        EXPECT_TRUE(toldRemoved(orphan)) << orphan.toStdString();
    }
    kept.insert(project->archives()[1].name, testsupport::readFile(folder + QLatin1Char('/') + project->archives()[1].name));
    EXPECT_EQ(entriesOf(folder), kept);
    EXPECT_EQ(extracted(*project, project->archives()[1].name), filesBelow(m_source));

    // The next start, after another kill.
    orphans = leftBehind(1);
    container().saveAllBackups();
    while (container().backupCount() > 0)
        container().removeBackupAt(0);
    m_lines.clear();
    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 1);
    project = container().backupAt(0);
    EXPECT_EQ(project->getFileName(), fileName);
    for (const QString& orphan : std::as_const(orphans)) {
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + orphan)) << orphan.toStdString();
        EXPECT_TRUE(toldRemoved(orphan)) << orphan.toStdString();
    }
    EXPECT_EQ(entriesOf(folder), kept);
}

// While a build's tools write its archive, nothing of it goes: the build holds the project's lock
// for another program's start, and this program knows the build runs.
TEST_F(ArchiveBuildRuns, TheArchiveABuildWritesIsNeverTakenForOneLeftBehind)
{
    const QString destination = m_sources.filePath(QStringLiteral("dest/Archives"));
    CBackup* project = addProject(QStringLiteral("Writing"), destination, Settings{bmVersions, true, false, 0});
    // The tar tool makes its archive file, as tar does first, then waits at a gate until the test
    // opens it.
    const QString gate = m_sources.filePath(QStringLiteral("gate"));
    const QString started = m_sources.filePath(QStringLiteral("started"));
    const QString tool = m_sources.filePath(QStringLiteral("gated-tar"));
    ASSERT_TRUE(testsupport::writeFile(tool, "#!/bin/sh\n: > \"$2\"\n: > '" + QFile::encodeName(started) + "'\n"
                                             "while [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done\n"
                                             "exec " + QFile::encodeName(CBackupContainer::systemTarPath()) + " \"$@\"\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
    const QString before = container().tarTool();
    container().setTarTool(tool);
    const auto restoreTool = qScopeGuard([&] {
        testsupport::writeFile(gate, "");
        waitUntilIdle();
        container().setTarTool(before);
    });
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, 60000));
    ASSERT_GT(CBackup::m_nTarRunning, 0);
    const QString folder = project->getAbsolutePathName();
    const QStringList writing = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(writing.size(), 1);
    // Another program's start finds the lock held; this program leaves its own build's file.
    platform::FileLock otherStart;
    EXPECT_EQ(otherStart.lock(project->buildLockPath()), platform::FileLock::Result::Held);
    EXPECT_EQ(project->removeUnlistedArchives(), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), writing);

    ASSERT_TRUE(testsupport::writeFile(gate, ""));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_FALSE(project->lastBuildFailed());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_EQ(writing, QStringList{project->archives()[0].name});
    EXPECT_EQ(extracted(*project, project->archives()[0].name), filesBelow(m_source));
    // The lock goes with the build's end.
    EXPECT_EQ(otherStart.lock(project->buildLockPath()), platform::FileLock::Result::Locked);
}

// The summary of an incremental build counts the same members on both sides of its ratio: a link to
// a folder, which tar takes as one member, is counted in the whole as well. The first build of a
// copy of the project, as the window's copy command makes it, takes them all.
TEST_F(ArchiveBuildRuns, TheShareOfModifiedFilesCountsTheSameMembersOnBothSides)
{
    ASSERT_EQ(::symlink("sub dir", QFile::encodeName(m_source + QStringLiteral("/link to folder")).constData()), 0);
    ASSERT_EQ(::symlink("noise.bin", QFile::encodeName(m_source + QStringLiteral("/link to file")).constData()), 0);
    const QString destination = m_sources.filePath(QStringLiteral("dest/Archives"));
    CBackup* original = addProject(QStringLiteral("Counted"), destination, Settings{bmIncremental, true, false, 0});
    CBackup* copy = container().appendBackup(
        original->duplicateProject([](const QString& name) { return container().findBackup(name) != nullptr; }));
    ASSERT_NE(copy, nullptr);
    for (CBackup* project : {original, copy}) {
        SCOPED_TRACE(project->getName().toStdString());
        container().makeSingleSelection(project);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_FALSE(project->lastBuildFailed());
        // Three files and two links.
        EXPECT_EQ(lastLineOf(project->getName(), QStringLiteral("Modified or added files")),
                  QStringLiteral("Modified or added files: 100.00% (5 out of 5)"));
    }
    // One file changes: one of five.
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/sub dir/text.txt"), "changed"));
    container().makeSingleSelection(copy);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(lastLineOf(copy->getName(), QStringLiteral("Modified or added files")),
              QStringLiteral("Modified or added files: 20.00% (1 out of 5)"));
}

// A tool of the killed program may still write under the name of what it left: a build right after
// the start that removed it names its archive otherwise, even within the same second.
TEST_F(ArchiveBuildRuns, ABuildAfterTheStartThatRemovedALeftOverNeverTakesItsName)
{
    platform::ManualClock clock;
    clock.set(QDateTime::currentDateTime());
    const platform::ScopedClock scoped(&clock);
    const QString destination = m_sources.filePath(QStringLiteral("dest/Archives"));
    CBackup* project = addProject(QStringLiteral("Same Second"), destination, Settings{bmVersions, true, false, 0});
    ASSERT_TRUE(project->save());
    const QString folder = project->getAbsolutePathName(false, true);
    const QString left = project->getNewArchiveName();
    ASSERT_TRUE(testsupport::writeFile(folder + QLatin1Char('/') + left, "what a killed build's tar wrote"));
    ASSERT_TRUE(testsupport::writeFile(project->buildRecordPath(), QFile::encodeName(left) + '\n'));
    while (container().backupCount() > 0)
        container().removeBackupAt(0);

    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 1);
    project = container().backupAt(0);
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + left));
    project->setSelection(true);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_NE(project->archives()[0].name, left);
    EXPECT_EQ(extracted(*project, project->archives()[0].name), filesBelow(m_source));
}

// A link whose target is missing is stored as a link by every kind of build and comes back as that
// link; the file count and the summary take it as an item like any other.
TEST_F(ArchiveBuildRuns, ALinkWhoseTargetIsMissingIsArchivedAndRestoredAsALink)
{
    const struct {
        const char* name;
        quint32 method;
        bool compressed;
    } cases[] = {{"Full Links", bmFull, true}, {"Incremental Links", bmIncremental, false}, {"Version Links", bmVersions, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = m_sources.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/kept.txt"), "a file"));
        ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/sub")));
        ASSERT_EQ(::symlink("nowhere/missing", QFile::encodeName(source + QStringLiteral("/dangling")).constData()), 0);
        ASSERT_EQ(::symlink("../gone.txt", QFile::encodeName(source + QStringLiteral("/sub/inner link")).constData()), 0);
        CBackup* project = addProject(QString::fromUtf8(c.name), m_sources.filePath(QStringLiteral("dest/") + QString::fromUtf8(c.name)),
                                      Settings{c.method, c.compressed, false, 0}, source);
        project->setSelection(true);
        container().makeSingleSelection(project);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(project->archives().size(), 1u) << lastLineOf(project->getName(), QString()).toStdString();
        EXPECT_EQ(project->computeTotalFileCount(), 3u);
        // The next incremental archive takes a new one too.
        if (c.method == bmIncremental) {
            ASSERT_EQ(::symlink("no such file", QFile::encodeName(source + QStringLiteral("/later link")).constData()), 0);
            container().buildSelectedBackups(nullptr);
            ASSERT_TRUE(waitUntilIdle());
            ASSERT_EQ(project->archives().size(), 2u) << lastLineOf(project->getName(), QString()).toStdString();
            const QByteArray listing = archivetest::runTool(CBackupContainer::systemTarPath(), {QStringLiteral("-tvf"), QStringLiteral("-")},
                                                            tarStream(*project, project->archives()[1].name));
            EXPECT_TRUE(listing.contains("later link -> no such file")) << listing.toStdString();
        }
        const QByteArray listing = archivetest::runTool(CBackupContainer::systemTarPath(), {QStringLiteral("-tvf"), QStringLiteral("-")},
                                                        tarStream(*project, project->archives()[0].name));
        EXPECT_TRUE(listing.contains("dangling -> nowhere/missing")) << listing.toStdString();
        EXPECT_TRUE(listing.contains("sub/inner link -> ../gone.txt")) << listing.toStdString();
        EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).contains(QStringLiteral("has succeeded")))
            << lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).toStdString();

        // A whole restore (the chain of the newest archive) brings each link back as it was.
        const QString target = m_sources.filePath(QStringLiteral("back ") + QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(target));
        project->setSelectedArchiveIndex(int(project->archives().size()) - 1);
        container().restoreSelectedBackups(nullptr, target, std::nullopt, false);
        ASSERT_TRUE(waitUntilIdle());
        const auto linkText = [](const QString& path) {
            char text[256] = {};
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof text - 1);
            return n < 0 ? QByteArray() : QByteArray(text, int(n));
        };
        EXPECT_EQ(linkText(target + source + QStringLiteral("/dangling")), "nowhere/missing");
        EXPECT_EQ(linkText(target + source + QStringLiteral("/sub/inner link")), "../gone.txt");
        EXPECT_EQ(testsupport::readFile(target + source + QStringLiteral("/kept.txt")), "a file");
        if (c.method == bmIncremental) {
            EXPECT_EQ(linkText(target + source + QStringLiteral("/later link")), "no such file");
        }
    }
}

// Cancel at the question for a new archive password ends the build as the user's choice: no
// failure is told or kept, also after a restart.
TEST_F(ArchiveBuildRuns, CancelAtTheNewPasswordQuestionIsNoFailure)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVCancel"), QStringLiteral("MVCancel"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    CBackup::setRunnerFactory(nullptr);
    ScriptedPasswordUser::install();
    CBackup* project = addProject(QStringLiteral("Asked"), volume.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmFull, true, true, 0});
    int asked = 0;
    ScriptedPasswordUser::script() = [&](IPasswordInputDialog& dialog, IPasswordInputDialog::Window window) {
        ++asked;
        EXPECT_EQ(window, IPasswordInputDialog::Window::Full);
        dialog.click(IPasswordInputDialog::Control::FullCancel);
    };
    const auto scriptGone = qScopeGuard([] { ScriptedPasswordUser::script() = nullptr; });
    project->setSelection(true);
    container().makeSingleSelection(project);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(project->archives().empty());
    EXPECT_FALSE(project->lastBuildFailed());
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Failed")).isEmpty())
        << lastLineOf(project->getName(), QStringLiteral("Failed")).toStdString();
    EXPECT_FALSE(lastLineOf(project->getName(), QStringLiteral("Terminated by user")).isEmpty());
    EXPECT_FALSE(project->isInProcess());

    // After a restart too.
    const QString fileName = project->getFileName();
    container().saveAllBackups();
    while (container().backupCount() > 0)
        container().removeBackupAt(0);
    container().loadRecentBackups();
    ASSERT_EQ(container().backupCount(), 1);
    EXPECT_EQ(container().backupAt(0)->getFileName(), fileName);
    EXPECT_FALSE(container().backupAt(0)->lastBuildFailed());
}

// A catalogue that holds a source inside another one (as an older version let File+ make): each file
// goes into an archive once, through the outer source, and an incremental build after it with
// nothing changed finds nothing to take.
TEST_F(ArchiveBuildRuns, ASourceInsideAnotherIsArchivedOnceThroughIt)
{
    CBackup* project = addProject(QStringLiteral("Nested"), m_sources.filePath(QStringLiteral("dest/Nested")),
                                  Settings{bmIncremental, true, false, 0});
    ASSERT_NE(project->addItemFromDisk(m_source + QStringLiteral("/sub dir")), nullptr);
    ASSERT_EQ(project->count(), 2);
    project->setSelection(true);
    container().makeSingleSelection(project);
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 1u) << lastLineOf(project->getName(), QString()).toStdString();
    EXPECT_EQ(project->computeTotalFileCount(), 3u);
    const QByteArray listing = archivetest::runTool(CBackupContainer::systemTarPath(), {QStringLiteral("-tf"), QStringLiteral("-")},
                                                    tarStream(*project, project->archives()[0].name));
    QStringList members = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype all = members.size();
    members.removeDuplicates();
    EXPECT_EQ(members.size(), all) << listing.toStdString();
    EXPECT_EQ(members.filter(QStringLiteral("text.txt")).size(), 1) << listing.toStdString();
    EXPECT_EQ(extracted(*project, project->archives()[0].name), filesBelow(m_source));

    // Nothing changed since.
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(project->archives().size(), 1u);
    EXPECT_EQ(lastLineOf(project->getName(), QStringLiteral("Files to")), QStringLiteral("Files to incremental back up are not found"));
    EXPECT_FALSE(project->lastBuildFailed());
}
