// Restores from a backup on a real mounted volume (a loop-mounted ext4 image with its own UUID),
// through the pieces main() puts together: the shared table of mounted volumes and its location
// source, the project list read from "Projects.plist", the run engine with its own destination
// checks, and the pane's core with a window that answers as the test says.
//  - After a restart the restore sheet finds the backup on the volume as the table shows it now,
//    although the list was read before the table was filled.
//  - A restore to the places the items came from tells a person how many newer files it would
//    replace, Cancel first; Cancel changes nothing. Without anyone at the window it goes ahead. A
//    backup picked on disk tells it in the question it asks anyway.
//  - So does a restore into a chosen folder, a selected name that is not UTF-8 counted too.
#include "PaneRunFixture.h"
#include "../volumes/ProgramVolumeTable.h"

#include "ScopedImages.h"
#include "SshTestServer.h"

#include "CBFileNameCodec.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace backup3test;

namespace {

class RestoreOnAMountedVolume : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        if (rsync.isEmpty())
            GTEST_SKIP() << "no rsync";
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (loop-mounted destination)";
        image = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("MVRESTORE"), QStringLiteral("mnt"),
                                                               QStringLiteral("32M"));
        ASSERT_TRUE(image->isMounted()) << image->error().toStdString();
        ASSERT_TRUE(sourceRoot.isValid());
        src = sourceRoot.filePath(QStringLiteral("data"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/keep.txt"), "keep"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/same.txt"), "same"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/sub/deep/leaf.txt"), "deep leaf"));
        QVSetMessageRouter([](const QString&, qint64, QObject*) {});
    }
    void TearDown() override
    {
        quitProgram();
        QVSetMessageRouter(nullptr);
        image.reset();
        Backup3Fixture::TearDown();
    }

    // What a start of the program sets up, in main()'s order: the table of mounted volumes (filled
    // now, or left to a later fill), the list read from its file, the run engine and the pane.
    void startProgram(bool fillTable)
    {
        ASSERT_TRUE(table.install(fillTable));
        wireListEngineAndPane(list, engine, pane, view, rsync);
    }
    // Everything of the program's state gone, as after a quit or a crash.
    void quitProgram()
    {
        pane.reset();
        engine.reset();
        list.reset();
        table.uninstall();
        view = FakeBackup3PaneView();
    }

    qint64 waitForRun(const std::function<void()>& start) { return waitForRunOf(*engine, start); }

    // A project made in the pane that backs the source folder (or the one source given) up onto the volume.
    IBackup3* backUp(const QString& source = QString(), const QString& volume = QString())
    {
        IBackup3* project = addProjectInThePane(*pane, *list, source.isEmpty() ? src : source);
        if (!project)
            return nullptr;
        ILocationPtr dest = ILocation::create();
        EXPECT_TRUE(dest->setupWithPath(volume.isEmpty() ? image->mountPoint() : volume));
        EXPECT_FALSE(dest->getVolumeUUID().isEmpty());
        project->setDestLocation(dest);
        pane->eventProjectChanged();
        EXPECT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess);
        EXPECT_TRUE(list->save());
        return project;
    }

    // The sheet opened from the pane for the current project.
    IB3RestoreController* openSheet()
    {
        pane->actRestoreProject();
        IB3RestoreController* sheet = pane->restoreController();
        return sheet->isSheetVisible() ? sheet : nullptr;
    }

    QString rsync;
    std::unique_ptr<testsupport::ScopedLoopImage> image;
    QTemporaryDir sourceRoot;
    QString src;
    FakeBackup3PaneView view;
    locationtest::ProgramVolumeTable table;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Processor> engine;
    std::unique_ptr<IBackup3Controller> pane;
};

TEST_F(RestoreOnAMountedVolume, AfterARestartTheSheetFindsTheBackupOnTheVolumeAsItIsMountedNow)
{
    startProgram(true);
    ASSERT_TRUE(backUp());
    quitProgram();

    // The next start reads the list before the table's first fill has ended.
    startProgram(false);
    ASSERT_EQ(list->countOfBackups3(), 1);
    IBackup3* project = list->currentBackup3();
    ASSERT_TRUE(project && project->destLocation());
    EXPECT_FALSE(project->destLocation()->isActive());
    table->fillInBackground();

    IB3RestoreController* sheet = openSheet();
    ASSERT_TRUE(sheet) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(view.alertTexts.isEmpty()) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(sheet->versionItems().size(), 1);
    EXPECT_TRUE(sheet->versionItems().first().enabled);
    EXPECT_TRUE(sheet->projectFolderPath().startsWith(image->mountPoint() + QLatin1Char('/')));
    ASSERT_TRUE(sheet->isRestoreAllEnabled());

    // And it restores what the version holds.
    QTemporaryDir target;
    sheet->setRestoreTarget(IB3RestoreController::kTargetFolder);
    view.pathAnswers << QStringList{target.path()};
    EXPECT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonEverything); }),
              IBackup3Processor::ResultSuccess);
    EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/sub/deep/leaf.txt")), QByteArray("deep leaf"));
}

TEST_F(RestoreOnAMountedVolume, ARestoreToTheOriginalPlacesAsksBeforeItReplacesNewerFiles)
{
    startProgram(true);
    IBackup3* project = backUp();
    ASSERT_TRUE(project);
    // Work saved after the version: one file changed, one file new; the rest as backed up.
    const QString keep = src + QStringLiteral("/keep.txt");
    ASSERT_TRUE(writeTestFile(keep, "work of today"));
    {
        QFile file(keep);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(writeTestFile(src + QStringLiteral("/new.txt"), "new"));

    IB3RestoreController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->restoreTarget(), IB3RestoreController::kTargetOriginal);

    // Cancel, the first button: the sheet stays, nothing ran, nothing changed.
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    view.alertAnswers << 0;
    sheet->restoreButton(IB3RestoreController::kButtonEverything);
    ASSERT_EQ(view.alertTexts.size(), 1);
    EXPECT_TRUE(view.alertTexts.first().startsWith(QStringLiteral("Newer files will be replaced\n1 file where the items came from is newer ")))
        << view.alertTexts.first().toStdString();
    EXPECT_TRUE(view.alertTexts.first().endsWith(QStringLiteral("To keep it, cancel and restore into a folder you choose.")))
        << view.alertTexts.first().toStdString();
    EXPECT_TRUE(sheet->isSheetVisible());
    EXPECT_EQ(project->currentOperation(), kB3OperationRestore);
    EXPECT_TRUE(project->restoreData().isEmpty());
    EXPECT_FALSE(finished.wait(300));
    EXPECT_EQ(readTestFile(keep), QByteArray("work of today"));

    // A selection of folders that hold no newer file asks nothing.
    IQV3FileSystemItem* data = sheet->topLevelItems().value(0);
    ASSERT_TRUE(data);
    IQV3FileSystemItem* sub = nullptr;
    for (qsizetype i = 0; i < sheet->numberOfChildrenOfItem(data); ++i)
        if (sheet->childOfItem(i, data)->pathValue() == QLatin1String("sub"))
            sub = sheet->childOfItem(i, data);
    ASSERT_TRUE(sub);
    sheet->setSelectedItems({sub});
    EXPECT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonSelection); }),
              IBackup3Processor::ResultSuccess);
    EXPECT_EQ(view.alertTexts.size(), 1);
    EXPECT_EQ(readTestFile(keep), QByteArray("work of today"));

    // Replace: the version's file comes back; the new file stays.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    view.alertAnswers << 1;
    EXPECT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonEverything); }),
              IBackup3Processor::ResultSuccess);
    EXPECT_EQ(view.alertTexts.size(), 2);
    EXPECT_EQ(readTestFile(keep), QByteArray("keep"));
    EXPECT_EQ(readTestFile(src + QStringLiteral("/new.txt")), QByteArray("new"));

    // Nobody at the window: as before, the restore goes ahead without a question.
    ASSERT_TRUE(writeTestFile(keep, "work of tomorrow"));
    {
        QFile file(keep);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(7200), QFileDevice::FileModificationTime));
    }
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    pane->setView(nullptr);
    EXPECT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonEverything); }),
              IBackup3Processor::ResultSuccess);
    pane->setView(&view);
    EXPECT_EQ(view.alertTexts.size(), 2);
    EXPECT_EQ(readTestFile(keep), QByteArray("keep"));

    // A backup picked on disk and restored to the places its items came from: the question that
    // tells where they go also tells how many newer files it would replace; Cancel is the first.
    ASSERT_TRUE(writeTestFile(keep, "work of the day after"));
    {
        QFile file(keep);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10800), QFileDevice::FileModificationTime));
    }
    view.pathAnswers << QStringList{image->mountPoint() + QLatin1Char('/') + project->storedProjectBackupFolder()};
    pane->actRestoreExternal();
    sheet = pane->restoreController();
    ASSERT_TRUE(sheet->isSheetVisible());
    sheet->setRestoreTarget(IB3RestoreController::kTargetOriginal);
    view.alertAnswers << 0;
    sheet->restoreButton(IB3RestoreController::kButtonEverything);
    ASSERT_EQ(view.alertTexts.size(), 3);
    EXPECT_TRUE(view.alertTexts.last().contains(QStringLiteral("1 file there is newer than in the version and will be replaced.")))
        << view.alertTexts.last().toStdString();
    EXPECT_TRUE(sheet->isSheetVisible());
    EXPECT_EQ(readTestFile(keep), QByteArray("work of the day after"));
}

} // namespace

namespace {

// The paths below the folder (its own names' bytes, whatever they are) of every file named name.
QStringList filesNamedBelow(const QString& folder, const QString& name)
{
    QStringList found;
    for (const QString& entry : fileNamesInFolder(folder)) {
        const QString path = folder + QLatin1Char('/') + entry;
        struct stat st = {};
        if (::lstat(fileNameToBytes(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            found += filesNamedBelow(path, name);
        else if (entry == name)
            found.append(path);
    }
    return found;
}

bool makeNewer(const QString& path, const QByteArray& bytes, qint64 seconds)
{
    const QByteArray name = fileNameToBytes(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    const struct timespec times[2] = {{::time(nullptr) + seconds, 0}, {::time(nullptr) + seconds, 0}};
    return written && ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

QByteArray readBytesAt(const QString& path)
{
    QByteArray bytes;
    const int fd = ::open(fileNameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

} // namespace

// A selection restored into a chosen folder that holds newer files from an earlier restore: a
// person is asked first, told the real count, a name that is not UTF-8 counted too; Cancel
// changes nothing, Replace brings the version's files back.
TEST_F(RestoreOnAMountedVolume, ARestoreIntoAChosenFolderAsksBeforeItReplacesNewerFilesWhateverTheirNames)
{
    const QString odd = fileNameFromBytes(QByteArray("caf\xe9.txt"));
    ASSERT_TRUE(odd.contains(QChar(0xDC80 + 0x69)));
    // The temporary folders cannot remove a name that is not UTF-8 themselves.
    QStringList oddPaths{src + QLatin1Char('/') + odd};
    const auto removeOdd = qScopeGuard([&] {
        for (const QString& path : oddPaths)
            ::unlink(fileNameToBytes(path).constData());
    });
    {
        const QByteArray path = fileNameToBytes(src + QLatin1Char('/') + odd);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "odd", 3), 3);
        ::close(fd);
    }
    startProgram(true);
    ASSERT_TRUE(backUp());

    // The selection: the file with the odd name and keep.txt.
    const auto select = [&](IB3RestoreController* sheet) {
        IQV3FileSystemItem* data = sheet->topLevelItems().value(0);
        ASSERT_TRUE(data);
        QList<IQV3FileSystemItem*> chosen;
        for (qsizetype i = 0; i < sheet->numberOfChildrenOfItem(data); ++i) {
            IQV3FileSystemItem* child = sheet->childOfItem(i, data);
            if (child->pathValue() == odd || child->pathValue() == QLatin1String("keep.txt"))
                chosen.append(child);
        }
        ASSERT_EQ(chosen.size(), 2);
        sheet->setSelectedItems(chosen);
        sheet->setRestoreTarget(IB3RestoreController::kTargetFolder);
    };
    QTemporaryDir target;
    IB3RestoreController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    select(sheet);
    view.pathAnswers << QStringList{target.path()};
    ASSERT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonSelection); }),
              IBackup3Processor::ResultSuccess);
    ASSERT_TRUE(view.alertTexts.isEmpty()) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    const QStringList keeps = filesNamedBelow(target.path(), QStringLiteral("keep.txt"));
    const QStringList odds = filesNamedBelow(target.path(), odd);
    ASSERT_EQ(keeps.size(), 1);
    ASSERT_EQ(odds.size(), 1);
    oddPaths.append(odds.first());
    ASSERT_EQ(readBytesAt(odds.first()), QByteArray("odd"));

    // Both changed there since.
    ASSERT_TRUE(makeNewer(keeps.first(), "kept work", 3600));
    ASSERT_TRUE(makeNewer(odds.first(), "odd work", 3600));

    // Cancel, the first button: the sheet stays, nothing ran, nothing changed.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    select(sheet);
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    view.alertAnswers << 0;
    view.pathAnswers << QStringList{target.path()};
    sheet->restoreButton(IB3RestoreController::kButtonSelection);
    ASSERT_EQ(view.alertTexts.size(), 1);
    EXPECT_TRUE(view.alertTexts.first().startsWith(QStringLiteral("Newer files will be replaced\n2 files in \"%1\" are newer ")
                                                       .arg(target.path())))
        << view.alertTexts.first().toStdString();
    EXPECT_TRUE(view.alertTexts.first().endsWith(QStringLiteral("To keep them, cancel and choose another folder.")))
        << view.alertTexts.first().toStdString();
    EXPECT_TRUE(sheet->isSheetVisible());
    EXPECT_FALSE(finished.wait(300));
    EXPECT_EQ(readBytesAt(keeps.first()), QByteArray("kept work"));
    EXPECT_EQ(readBytesAt(odds.first()), QByteArray("odd work"));

    // Replace: the version's files come back.
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{target.path()};
    EXPECT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonSelection); }),
              IBackup3Processor::ResultSuccess);
    EXPECT_EQ(view.alertTexts.size(), 2);
    EXPECT_EQ(readBytesAt(keeps.first()), QByteArray("keep"));
    EXPECT_EQ(readBytesAt(odds.first()), QByteArray("odd"));
}

// A file whose name is not UTF-8, chosen on its own as a source (as File+ adds it): the run finds it,
// backs it up by its bytes, the source tree and the version browser show it, and a restore into a
// chosen folder gives it back byte for byte.
TEST_F(RestoreOnAMountedVolume, ASourceChosenOnItsOwnWhoseNameIsNotUtf8IsBackedUpAndRestoredByItsBytes)
{
    const QByteArray name("caf\xe9 \xff.txt");
    const QString source = src + QLatin1Char('/') + fileNameFromBytes(name);
    QStringList oddPaths{source};
    const auto removeOdd = qScopeGuard([&] {
        for (const QString& path : oddPaths)
            ::unlink(fileNameToBytes(path).constData());
    });
    {
        const int fd = ::open(fileNameToBytes(source).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "odd bytes", 9), 9);
        ::close(fd);
    }
    startProgram(true);
    IBackup3* project = backUp(source);
    ASSERT_TRUE(project);
    EXPECT_FALSE(view.alertTexts.contains(QStringLiteral("Files to back up are not found")))
        << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(project->srcLocations().size(), 1);
    EXPECT_EQ(fileNameToBytes(project->srcLocations().first()->getFullPath()), fileNameToBytes(source));
    // In its top-level item's folder, as a source whose name is UTF-8.
    const QStringList stored = filesNamedBelow(image->mountPoint(), fileNameFromBytes(name));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(fileNameToBytes(stored.first()).endsWith("/" + name + ".wrp1/" + name));
    oddPaths.append(stored.first());
    EXPECT_EQ(readBytesAt(stored.first()), QByteArray("odd bytes"));

    // The next version hard-links it to this one's, as it does any unchanged file.
    ASSERT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess);
    const QStringList both = filesNamedBelow(image->mountPoint(), fileNameFromBytes(name));
    ASSERT_EQ(both.size(), 2);
    oddPaths.append(both);
    struct stat first = {};
    struct stat second = {};
    ASSERT_EQ(::lstat(fileNameToBytes(both.at(0)).constData(), &first), 0);
    ASSERT_EQ(::lstat(fileNameToBytes(both.at(1)).constData(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);

    // The source tree shows it under its own name.
    pane->reloadFileList();
    ASSERT_EQ(pane->numberOfChildrenOfItem(nullptr), 1);
    EXPECT_EQ(fileNameToBytes(pane->childOfItem(0, nullptr)->path()), fileNameToBytes(source));

    // The version holds it; restored into a chosen folder it comes back by its bytes.
    IB3RestoreController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    const QList<IQV3FileSystemItem*> top = sheet->topLevelItems();
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(fileNameToBytes(top.first()->displayName()), name);
    EXPECT_TRUE(fileNameToBytes(top.first()->path()).endsWith("/" + name));
    QTemporaryDir target;
    sheet->setRestoreTarget(IB3RestoreController::kTargetFolder);
    view.pathAnswers << QStringList{target.path()};
    ASSERT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonEverything); }),
              IBackup3Processor::ResultSuccess) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    const QStringList restored = filesNamedBelow(target.path(), fileNameFromBytes(name));
    ASSERT_EQ(restored.size(), 1);
    oddPaths.append(restored.first());
    EXPECT_EQ(readBytesAt(restored.first()), QByteArray("odd bytes"));
    struct stat st = {};
    ASSERT_EQ(::lstat(fileNameToBytes(restored.first()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A backup on an image mounted through FUSE, which shows whole seconds only: a restore to the places
// the items came from counts as newer only the file changed since, not every file whose time there
// has a fraction of a second the version cannot show.
TEST_F(RestoreOnAMountedVolume, TheNewerFilesOfARestoreFromAFuseMountAreCountedAtTheSecondsItShows)
{
    testsupport::ScopedFuseImage fuse(QStringLiteral("MVFUSE"), QStringLiteral("fuse"), QStringLiteral("16M"));
    if (!fuse.isMounted())
        GTEST_SKIP() << "no fuse2fs";
    // Every source file with a fraction of a second.
    for (const QString& name : {QStringLiteral("keep.txt"), QStringLiteral("same.txt"), QStringLiteral("sub/deep/leaf.txt")}) {
        const struct timespec times[2] = {{::time(nullptr) - 600, 250000000}, {::time(nullptr) - 600, 750000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(src + QLatin1Char('/') + name).constData(), times, 0), 0);
    }
    startProgram(true);
    IBackup3* project = backUp(QString(), fuse.mountPoint());
    ASSERT_TRUE(project);
    ASSERT_TRUE(project->destLocation());
    ASSERT_TRUE(makeNewer(src + QStringLiteral("/keep.txt"), "work of today", 3600));

    IB3RestoreController* sheet = openSheet();
    ASSERT_TRUE(sheet) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(sheet->restoreTarget(), IB3RestoreController::kTargetOriginal);
    view.alertAnswers << 0;
    sheet->restoreButton(IB3RestoreController::kButtonEverything);
    ASSERT_EQ(view.alertTexts.size(), 1);
    EXPECT_TRUE(view.alertTexts.first().startsWith(QStringLiteral("Newer files will be replaced\n1 file where the items came from is newer ")))
        << view.alertTexts.first().toStdString();
    EXPECT_EQ(readTestFile(src + QStringLiteral("/keep.txt")), QByteArray("work of today"));
}

namespace {

// The same program over a destination on an sftp share of a private sshd, in a mount namespace of
// the test's own with its mounts made below a temporary folder.
class RestoreFromAShare : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        if (rsync.isEmpty())
            GTEST_SKIP() << "no rsync";
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (a mount namespace of its own)";
        ASSERT_TRUE(root.isValid());
        mountRoot = root.filePath(QStringLiteral("mounts"));
        hadMountRoot = qEnvironmentVariableIsSet("MV_MOUNT_ROOT");
        oldMountRoot = qgetenv("MV_MOUNT_ROOT");
        qputenv("MV_MOUNT_ROOT", QFile::encodeName(mountRoot));
        QString error;
        namespaced = testsupport::enterPrivateMountNamespace(&error);
        ASSERT_TRUE(namespaced) << error.toStdString();
        server = std::make_unique<testsupport::SshTestServer>();
        ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
        src = root.filePath(QStringLiteral("data"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/keep.txt"), "keep"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/sub/deep/leaf.txt"), "deep leaf"));
        shared = root.filePath(QStringLiteral("share"));
        ASSERT_TRUE(QDir().mkpath(shared));
        QVSetMessageRouter([](const QString&, qint64, QObject*) {});
    }
    void TearDown() override
    {
        pane.reset();
        engine.reset();
        list.reset();
        table.uninstall();
        QVSetMessageRouter(nullptr);
        if (namespaced)
            testsupport::undoMountsAndLoopsUnder(mountRoot);
        server.reset();
        if (hadMountRoot)
            qputenv("MV_MOUNT_ROOT", oldMountRoot);
        else
            qunsetenv("MV_MOUNT_ROOT");
        Backup3Fixture::TearDown();
    }

    QString rsync;
    QTemporaryDir root;
    QString mountRoot;
    bool hadMountRoot = false;
    QByteArray oldMountRoot;
    bool namespaced = false;
    std::unique_ptr<testsupport::SshTestServer> server;
    QString src;
    QString shared;
    FakeBackup3PaneView view;
    locationtest::ProgramVolumeTable table;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Processor> engine;
    std::unique_ptr<IBackup3Controller> pane;
};

} // namespace

// A backup on an sftp share that the run mounted and let go again: a restore mounts the share as a
// run does, restores from it, and lets it go again at its end.
TEST_F(RestoreFromAShare, ARestoreFromAShareThatIsNotMountedMountsItAsARunDoes)
{
    ASSERT_TRUE(table.install(true));
    wireListEngineAndPane(list, engine, pane, view, rsync);
    IBackup3* project = addProjectInThePane(*pane, *list, src);
    ASSERT_TRUE(project);
    ILocationPtr dest = ILocation::create();
    dest->setDeviceType(ldtNetworkURL);
    dest->setURLStr(server->urlForFolder(shared));
    dest->setDisplayName(QStringLiteral("Share"));
    dest->setActive(false);
    project->setDestLocation(dest);
    project->setFullAutomount(true);
    pane->eventProjectChanged();
    const auto waitForRun = [&](const std::function<void()>& start) { return waitForRunOf(*engine, start); };
    ASSERT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess)
        << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    // The run let the share go again.
    ASSERT_TRUE(testsupport::mountsUnder(mountRoot).isEmpty());
    ASSERT_FALSE(filesNamedBelow(shared, QStringLiteral("leaf.txt")).isEmpty());

    pane->actRestoreProject();
    IB3RestoreController* sheet = pane->restoreController();
    ASSERT_TRUE(sheet->isSheetVisible()) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(view.alertTexts.isEmpty()) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(sheet->versionItems().size(), 1);
    EXPECT_EQ(testsupport::mountsUnder(mountRoot).size(), 1);
    QTemporaryDir target;
    sheet->setRestoreTarget(IB3RestoreController::kTargetFolder);
    view.pathAnswers << QStringList{target.path()};
    ASSERT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonEverything); }),
              IBackup3Processor::ResultSuccess);
    EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/sub/deep/leaf.txt")), QByteArray("deep leaf"));
    // Its end lets the share go, as a run's does.
    EXPECT_TRUE(testsupport::mountsUnder(mountRoot).isEmpty());
}
