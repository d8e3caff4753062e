// A backup made from the pane's core with the real rsync, then restores chosen in the restore
// sheet's core: a selection of a version into a chosen folder, and a restore from a project backup
// folder picked on disk (another project's backup), which asks first and runs without
// administrator rights.
#include "PaneRunFixture.h"

#include "IB3RestoreContentModel.h"
#include "IB3RestoreVersionsModel.h"

#include "CBFileNameCodec.h"

#include "platform/ProcessRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace backup3test;

namespace {

class PaneBackupAndRestore : public PaneRunFixture {};

// Every file below the folder, as the bytes of its path relative to it, sorted.
QList<QByteArray> fileBytesBelow(const QByteArray& folder, const QByteArray& relative = QByteArray())
{
    QList<QByteArray> found;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        const QByteArray path = folder + '/' + name;
        if (::lstat(path.constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            found << fileBytesBelow(path, relative + '/' + name);
        else
            found << relative + '/' + name;
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

bool writeBytesFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Names that are not UTF-8 (Latin-1 bytes) show in the source tree and in the version browser and are
// restored alone, by their very bytes: a file, and a file inside such a folder.
TEST_F(PaneBackupAndRestore, NamesThatAreNotUtf8AreShownAndRestoredAlone)
{
    const QByteArray source = QFile::encodeName(src);
    const QByteArray file("caf\xe9.txt");
    const QByteArray folder("d\xff\xfe");
    ASSERT_TRUE(writeBytesFile(source + '/' + file, "latin one"));
    ASSERT_EQ(::mkdir((source + '/' + folder).constData(), 0755), 0);
    ASSERT_TRUE(writeBytesFile(source + '/' + folder + "/inner.txt", "inside"));

    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    // The source tree shows both, by names that give back their bytes.
    IQV3FileSystemItem* top = pane->childOfItem(0, nullptr);
    QList<QByteArray> shown;
    for (qsizetype i = 0; i < pane->numberOfChildrenOfItem(top); ++i)
        shown << fileNameToBytes(pane->childOfItem(i, top)->pathValue());
    EXPECT_TRUE(shown.contains(file));
    EXPECT_TRUE(shown.contains(folder));

    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    IQV3FileSystemItem* data = sheet.topLevelItems().value(0);
    ASSERT_TRUE(data);
    IQV3FileSystemItem* latin = childNamed(sheet, data, fileNameFromBytes(file));
    IQV3FileSystemItem* odd = childNamed(sheet, data, fileNameFromBytes(folder));
    ASSERT_TRUE(latin && odd);
    EXPECT_TRUE(latin->hasAttr(IQV3FileSystemItem::kExists));
    EXPECT_EQ(latin->size(), 9);
    IQV3FileSystemItem* inner = childNamed(sheet, odd, QStringLiteral("inner.txt"));
    ASSERT_TRUE(inner);
    sheet.setSelectedItems({latin, inner});
    EXPECT_TRUE(sheet.isRestoreSelectedEnabled());

    QTemporaryDir target;
    sheet.setRestoreTarget(IB3RestoreController::kTargetFolder);
    view.pathAnswers << QStringList{target.path()};
    const qint64 result = waitForRun([&] { sheet.restoreButton(IB3RestoreController::kButtonSelection); });
    EXPECT_EQ(result, IBackup3Processor::ResultSuccess) << project->lastStatusString().toStdString();
    // Exactly those two files, under the names they have on disk, with their bytes.
    EXPECT_EQ(fileBytesBelow(QFile::encodeName(target.path())),
              (QList<QByteArray>{"/data/" + file, "/data/" + folder + "/inner.txt"}));
    const int fd = ::open((QFile::encodeName(target.path()) + "/data/" + file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char bytes[32] = {};
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    EXPECT_EQ(QByteArray(bytes, int(got)), QByteArray("latin one"));
}

TEST_F(PaneBackupAndRestore, ABackupFromThePaneThenARestoreOfASelectionGivesBackTheFiles)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    // The run showed in the pane: the indicator ran, and the result reached the status line.
    bool running = false;
    for (const auto& indicator : view.indicators)
        running = running || indicator.state == kB3ButtonRunning;
    EXPECT_TRUE(running);
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Backup was successful"));
    EXPECT_TRUE(pane->buttons().projectRestore);

    // The restore sheet lists the version and browses it through the info file. The system's table
    // does not know the test's destination volume: the sheet says so, and the user points at the
    // folder that holds the project backup folder.
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    EXPECT_EQ(view.restoreSheetsOpened, 1);
    EXPECT_EQ(project->currentOperation(), kB3OperationRestore);
    ASSERT_EQ(sheet.versionItems().size(), 1);
    EXPECT_TRUE(sheet.versionItems().first().enabled);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Project Restore: Untitled"));
    ASSERT_EQ(sheet.topLevelItems().size(), 1);
    IQV3FileSystemItem* data = sheet.topLevelItems().first();
    EXPECT_EQ(data->name(), QStringLiteral("data"));
    EXPECT_TRUE(sheet.isRestoreAllEnabled());
    EXPECT_FALSE(sheet.isRestoreSelectedEnabled());
    // What was unchecked was not backed up.
    for (IQV3FileSystemItem* child : [&] {
             sheet.numberOfChildrenOfItem(data);
             return data->childrenArray();
         }())
        EXPECT_NE(child->pathValue(), QStringLiteral("skip.txt"));

    IQV3FileSystemItem* keep = childNamed(sheet, data, QStringLiteral("keep.txt"));
    IQV3FileSystemItem* deep = childNamed(sheet, childNamed(sheet, data, QStringLiteral("sub")), QStringLiteral("deep"));
    ASSERT_TRUE(keep && deep);
    sheet.setSelectedItems({keep, deep});
    EXPECT_TRUE(sheet.isRestoreSelectedEnabled());

    QTemporaryDir target;
    sheet.setRestoreTarget(IB3RestoreController::kTargetFolder);
    view.pathAnswers << QStringList{target.path()};
    const qint64 result = waitForRun([&] { sheet.restoreButton(IB3RestoreController::kButtonSelection); });
    EXPECT_EQ(result, IBackup3Processor::ResultSuccess);
    EXPECT_FALSE(sheet.isSheetVisible());
    // Two items under the same top-level folder of one source clash with nothing: they go under that
    // folder, as a restore of all of it does.
    EXPECT_EQ(filesBelow(target.path()),
              (QStringList{QStringLiteral("/data/keep.txt"), QStringLiteral("/data/sub/deep/leaf.txt")}));
    EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/sub/deep/leaf.txt")), QByteArray("deep leaf"));
    EXPECT_EQ(sheet.getRestoreTargetFolder(), target.path());
    EXPECT_EQ(project->currentOperation(), kB3OperationIdle);
}

// The row of a project shows when it last backed up: a restore later on leaves that date alone.
TEST_F(PaneBackupAndRestore, ARestoreLeavesTheDateOfTheLastBackupInTheRow)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    const QDateTime backedUp = project->lastProcessDate();
    ASSERT_TRUE(backedUp.isValid());
    const QString row = pane->rowData(0).status;
    EXPECT_EQ(row, ICommon::generalStringFromDateTime(backedUp));

    clock.advanceSecs(7200);
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    QTemporaryDir target;
    sheet.setRestoreTarget(IB3RestoreController::kTargetFolder);
    view.pathAnswers << QStringList{target.path()};
    ASSERT_EQ(waitForRun([&] { sheet.restoreButton(IB3RestoreController::kButtonEverything); }),
              IBackup3Processor::ResultSuccess);
    EXPECT_EQ(project->lastProcessDate(), backedUp);
    EXPECT_EQ(pane->rowData(0).status, row);
}

// Everything, one item, or several items of a source restored into the same chosen folder: one
// layout, the source's own folder directly in the chosen one.
TEST_F(PaneBackupAndRestore, EveryRestoreIntoAChosenFolderLaysTheSourceOutAlike)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    struct Case {
        const char* name;
        int button;
        QStringList items; // paths below the source, for a selection
        QStringList expected;
    };
    const QList<Case> cases{
        {"everything", IB3RestoreController::kButtonEverything, {},
         {"/data/keep.txt", "/data/sub/deep/leaf.txt"}},
        {"one file", IB3RestoreController::kButtonSelection, {"keep.txt"}, {"/data/keep.txt"}},
        {"two items", IB3RestoreController::kButtonSelection, {"keep.txt", "sub/deep"},
         {"/data/keep.txt", "/data/sub/deep/leaf.txt"}},
        {"the source itself", IB3RestoreController::kButtonSelection, {""},
         {"/data/keep.txt", "/data/sub/deep/leaf.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.alertAnswers << 1;
        view.pathAnswers << QStringList{destFolder.path()};
        pane->actRestoreProject();
        IB3RestoreController& sheet = *pane->restoreController();
        ASSERT_TRUE(sheet.isSheetVisible());
        IQV3FileSystemItem* data = sheet.topLevelItems().value(0);
        ASSERT_TRUE(data);
        QList<IQV3FileSystemItem*> selected;
        for (const QString& item : c.items) {
            IQV3FileSystemItem* node = data;
            for (const QString& part : item.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                node = node ? childNamed(sheet, node, part) : nullptr;
            ASSERT_TRUE(node);
            selected << node;
        }
        sheet.setSelectedItems(selected);
        QTemporaryDir target;
        sheet.setRestoreTarget(IB3RestoreController::kTargetFolder);
        view.pathAnswers << QStringList{target.path()};
        EXPECT_EQ(waitForRun([&] { sheet.restoreButton(c.button); }), IBackup3Processor::ResultSuccess);
        QStringList found = filesBelow(target.path());
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [](const QString& path) { return path.startsWith(QLatin1String("/data/many/")); }),
                    found.end());
        EXPECT_EQ(found, c.expected);
    }
}

// A source that is a whole volume is stored with no path below its mount point ("-"): the sheet
// names it as the source list of the main window does, never "-".
TEST_F(PaneBackupAndRestore, AWholeVolumeSourceIsNamedAsTheMainWindowNamesIt)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    // The source is the volume mounted at the folder, as the version records it.
    const ILocationPtr volume = project->srcLocations().value(0);
    ASSERT_TRUE(volume);
    volume->setMountPoint(src);
    volume->setPathFromMountPoint(QString());
    volume->setDisplayName(QStringLiteral("MVDATA"));
    pane->reloadFileList();
    const QString shownInThePane = pane->childOfItem(0, nullptr)->name();
    EXPECT_EQ(shownInThePane, QStringLiteral("data"));
    QV3InfoFile info(QV3InfoFile::infoPathInFolder(destFolder.path() + QLatin1Char('/')
                                                   + project->storedProjectBackupFolder()));
    ASSERT_EQ(info.load(), QV3InfoFile::LoadResult::Loaded);
    QVariantList versions = info.processDataArray();
    ASSERT_EQ(versions.size(), 1);
    QVariantMap version = versions.first().toMap();
    const QVariantMap stored = QV3InfoFile::versionLocation(*volume);
    EXPECT_EQ(stored.value(QLatin1String(cnsB3PathFromMountPoint)).toString(), QStringLiteral("-"));
    version.insert(QStringLiteral("Locations"), QVariantList{stored});
    info.setProcessDataArray({version});
    ASSERT_TRUE(info.save());

    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    ASSERT_EQ(sheet.topLevelItems().size(), 1);
    EXPECT_EQ(sheet.topLevelItems().first()->name(), shownInThePane);
    IB3RestoreContentModel content(&sheet);
    EXPECT_EQ(content.data(content.index(0, IB3RestoreContentModel::ColumnFoldersAndFiles)).toString(), shownInThePane);
    EXPECT_TRUE(childNamed(sheet, sheet.topLevelItems().first(), QStringLiteral("keep.txt")));
    sheet.restoreButton(IB3RestoreController::kButtonCancel);
}

TEST_F(PaneBackupAndRestore, CancellingTheSheetLeavesTheProjectIdle)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible()) << view.alertTexts.join(QLatin1Char('|')).toStdString();
    sheet.restoreButton(IB3RestoreController::kButtonCancel);
    EXPECT_FALSE(sheet.isSheetVisible());
    EXPECT_FALSE(project->isInProcess());
    EXPECT_EQ(project->lastStatusString(), QStringLiteral("Terminated by user"));
}

TEST_F(PaneBackupAndRestore, ARestoreFromAnotherProjectsBackupAsksFirstAndRunsWithoutAdministratorRights)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    const QString projectFolder = destFolder.path() + QLatin1Char('/') + project->storedProjectBackupFolder();
    ASSERT_TRUE(QFileInfo(projectFolder + QStringLiteral("/qv3info.plist")).isFile());

    // Picked on disk, as the external-restore panel gives it.
    view.pathAnswers << QStringList{projectFolder};
    pane->actRestoreExternal();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    EXPECT_EQ(sheet.externalRestoreProjectName(), QStringLiteral("Untitled"));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Restore from External Backup: Untitled"));
    // A folder name without the project UUID gives the default name.
    sheet.setExternalRestoreProjectName(QString());
    EXPECT_EQ(sheet.externalRestoreProjectName(), QStringLiteral("Temporary project"));
    // A chosen folder is the default target.
    EXPECT_EQ(sheet.restoreTarget(), IB3RestoreController::kTargetFolder);

    // Not confirmed: nothing is made or queued.
    QTemporaryDir target;
    view.pathAnswers << QStringList{target.path()};
    sheet.restoreButton(IB3RestoreController::kButtonEverything);
    EXPECT_FALSE(sheet.backup());
    EXPECT_TRUE(sheet.isSheetVisible());
    ASSERT_FALSE(view.alertTexts.isEmpty());
    EXPECT_TRUE(view.alertTexts.last().contains(target.path())) << view.alertTexts.last().toStdString();

    // Confirmed: the temporary project restores everything into the folder, not as administrator.
    view.pathAnswers << QStringList{target.path()};
    view.alertAnswers << 1;
    const qint64 result = waitForRun([&] { sheet.restoreButton(IB3RestoreController::kButtonEverything); });
    ASSERT_TRUE(sheet.backup());
    EXPECT_FALSE(sheet.backup()->isUseAdminPrivilegesForPass(-1));
    EXPECT_TRUE(sheet.backup()->isExternalRestoreFlag());
    EXPECT_EQ(result, IBackup3Processor::ResultSuccess);
    EXPECT_TRUE(filesBelow(target.path()).contains(QStringLiteral("/data/keep.txt")));
    EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/keep.txt")), QByteArray("keep"));

    // The external-restore window followed the run to its end.
    const IBackup3Controller::ERWState& window = pane->externalRestoreWindow();
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.okLabel, QStringLiteral("Close"));
    EXPECT_TRUE(window.buttonsShown);
    EXPECT_EQ(window.resultPath, target.path());
    pane->actERWShowInFinderButton();
    EXPECT_EQ(view.revealed, QStringList{target.path()});
    EXPECT_FALSE(pane->externalRestoreWindow().visible);
}

TEST_F(PaneBackupAndRestore, AVersionWhoseFolderIsGoneShowsDisabled)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    clock.advanceSecs(3600);
    ASSERT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess);
    const QString projectFolder = destFolder.path() + QLatin1Char('/') + project->storedProjectBackupFolder();
    const QString newest = project->lastProcessFolder();
    ASSERT_TRUE(QDir(projectFolder + QLatin1Char('/') + newest).removeRecursively());

    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.fillBackupArchives(projectFolder));
    ASSERT_EQ(sheet.versionItems().size(), 2);
    EXPECT_FALSE(sheet.versionItems().at(0).enabled); // newest first
    EXPECT_TRUE(sheet.versionItems().at(1).enabled);
    EXPECT_EQ(sheet.selectedVersion(), 1);
    EXPECT_NE(sheet.archiveFolder(), newest);
}

// A version on disk that the info file does not list (its run could not record it) is listed when
// the sheet opens, and can be chosen.
TEST_F(PaneBackupAndRestore, TheSheetListsAVersionOnDiskThatTheInfoFileMissed)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    const QString projectFolder = destFolder.path() + QLatin1Char('/') + project->storedProjectBackupFolder();
    const QString listed = project->lastProcessFolder();
    const QString unlisted = IBackup3::generateNewArchiveFolder(clock.now().addSecs(3600));
    platform::ProcessRequest copy(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), QStringLiteral("--"),
                                                              projectFolder + QLatin1Char('/') + listed,
                                                              projectFolder + QLatin1Char('/') + unlisted});
    ASSERT_TRUE(platform::ProcessRunner::run(copy, 30000).success());

    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    ASSERT_EQ(sheet.versionItems().size(), 2);
    EXPECT_TRUE(sheet.versionItems().at(0).enabled); // newest first: the one the file missed
    EXPECT_TRUE(sheet.versionItems().at(1).enabled);
    EXPECT_EQ(sheet.archiveFolder(), unlisted);
    ASSERT_EQ(sheet.topLevelItems().size(), 1);
    EXPECT_EQ(sheet.topLevelItems().first()->name(), QStringLiteral("data"));
    sheet.restoreButton(IB3RestoreController::kButtonCancel);
}

TEST_F(PaneBackupAndRestore, TheBrowserModelsFollowTheSheet)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    clock.advanceSecs(3600);
    ASSERT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess);
    const QString projectFolder = destFolder.path() + QLatin1Char('/') + project->storedProjectBackupFolder();
    ASSERT_TRUE(QDir(projectFolder + QLatin1Char('/') + project->lastProcessFolder()).removeRecursively());

    IB3RestoreController& sheet = *pane->restoreController();
    IB3RestoreVersionsModel versions(&sheet);
    IB3RestoreContentModel content(&sheet);
    QSignalSpy versionResets(&versions, &QAbstractItemModel::modelReset);
    QSignalSpy contentResets(&content, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(sheet.fillBackupArchives(projectFolder));
    EXPECT_EQ(versionResets.size(), 1);
    EXPECT_GE(contentResets.size(), 1);

    // Newest first; the version whose folder is gone is listed but cannot be chosen.
    ASSERT_EQ(versions.rowCount(), 2);
    EXPECT_FALSE(versions.flags(versions.index(0)).testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(versions.flags(versions.index(1)).testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(versions.data(versions.index(1)).toString().isEmpty());

    // The chosen version's source, its columns, and its rows read when opened.
    ASSERT_EQ(content.rowCount(), 1);
    const QModelIndex data = content.index(0, IB3RestoreContentModel::ColumnFoldersAndFiles);
    EXPECT_EQ(content.data(data).toString(), QStringLiteral("data"));
    EXPECT_TRUE(content.data(data, IB3RestoreContentModel::TopLevelRole).toBool());
    EXPECT_EQ(content.data(content.index(0, IB3RestoreContentModel::ColumnSize)).toString(), QStringLiteral("--"));
    // What the version holds was backed up: checked, in the normal colour.
    EXPECT_EQ(content.data(content.index(0, IB3RestoreContentModel::ColumnIncluded), Qt::CheckStateRole).toInt(),
              int(Qt::Checked));
    EXPECT_FALSE(content.data(data, Qt::ForegroundRole).isValid());
    EXPECT_TRUE(content.hasChildren(data));
    ASSERT_EQ(content.rowCount(data), 3);
    const QModelIndex keep = content.index(0, 0, data);
    EXPECT_EQ(content.data(keep).toString(), QStringLiteral("keep.txt"));
    EXPECT_EQ(content.parent(keep), data);
    EXPECT_FALSE(content.flags(content.index(0, IB3RestoreContentModel::ColumnIncluded, data))
                     .testFlag(Qt::ItemIsUserCheckable));

    // Selected rows reach the sheet in row order, whatever order the view gives them.
    const QModelIndex sub = content.index(2, 0, data);
    content.setSelectedRows({sub, keep});
    ASSERT_EQ(sheet.selectedItems().size(), 2);
    EXPECT_EQ(sheet.selectedItems().first()->name(), QStringLiteral("keep.txt"));
    EXPECT_TRUE(sheet.isRestoreSelectedEnabled());

    // Choosing the version again rebuilds the nodes: the model is reset around it.
    const qsizetype before = contentResets.size();
    sheet.changeBackupArchive(1);
    EXPECT_EQ(contentResets.size(), before + 1);
    EXPECT_TRUE(sheet.selectedItems().isEmpty());
}

} // namespace
