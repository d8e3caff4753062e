// A backup restores after a restart, whatever its destination: the destination folder itself, a
// plain disk image or an encrypted one. Through the pieces main() puts together: the shared table of
// mounted volumes, the disk images of the projects driven by the bundle's disk-image tool, the
// project list read from "Projects.plist", the run engine and the pane's core with a window that
// answers as the test says. Back up, tear everything down, start again from the lists on disk,
// open Restore from the pane, restore into a folder and compare. Root only (loop mounts).
#include "PaneRunFixture.h"
#include "../General/PasswordDialogTestSupport.h"
#include "../volumes/ProgramVolumeTable.h"

#include "Backup3DiskImage.h"
#include "IDiskImage.h"
#include "IPasswordInputDialog.h"

#include "platform/Bundle.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace backup3test;

namespace {

const QString kImagePassword = QStringLiteral("a long image password");

class RestoreAfterARestart : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        const QString hdiutil = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil");
        if (rsync.isEmpty() || !QFileInfo(hdiutil).isExecutable())
            GTEST_SKIP() << "no rsync or no disk-image tool";
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (loop mounts)";
        // The test's own bundle gets the real disk-image tool.
        ASSERT_TRUE(QFile::link(hdiutil, platform::Bundle::main().resourcePath() + QStringLiteral("/hdiutil")));
        holder = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("MVAGAIN"), QStringLiteral("mnt"),
                                                                 QStringLiteral("200M"));
        ASSERT_TRUE(holder->isMounted()) << holder->error().toStdString();
        ASSERT_TRUE(sourceRoot.isValid());
        src = sourceRoot.filePath(QStringLiteral("data"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/keep.txt"), "keep"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/sub/deep/leaf.txt"), "deep leaf"));
        QVSetMessageRouter([this](const QString& text, qint64, QObject*) { lines << text; });

        // The password window of an encrypted image: a new image gets the password, an image that is
        // opened again asks for it, and the user types it.
        passwordView = new pwdtest::FakeView;
        passwordDialog = std::make_unique<IPasswordInputDialog>(std::unique_ptr<pwdtest::FakeView>(passwordView),
                                                                std::make_unique<pwdtest::FakeKeychain>());
        passwordView->dialog = passwordDialog.get();
        passwordView->script = [](IPasswordInputDialog& d, pwdtest::FakeView& v) {
            if (v.shown.last() == IPasswordInputDialog::Window::DICreation) {
                d.typeText(IPasswordInputDialog::Control::DIPassword, kImagePassword);
                d.typeText(IPasswordInputDialog::Control::DIVerify, kImagePassword);
                d.setSwitch(IPasswordInputDialog::Control::DIRemember, false);
                d.click(IPasswordInputDialog::Control::DIOk);
            } else {
                d.typeText(IPasswordInputDialog::Control::SmallPassword, kImagePassword);
                d.setSwitch(IPasswordInputDialog::Control::SmallRemember, false);
                d.click(IPasswordInputDialog::Control::SmallOk);
            }
        };
        IBackup3::setPasswordDialogSource([this] { return passwordDialog.get(); });
        IDiskImage::setPasswordDialog(passwordDialog.get());
    }
    void TearDown() override
    {
        quitProgram();
        IDiskImage::setPasswordDialog(nullptr);
        IBackup3::setPasswordDialogSource(nullptr);
        IBackup3DiskImage::setFactory(nullptr);
        QVSetMessageRouter(nullptr);
        holder.reset();
        Backup3Fixture::TearDown();
    }

    // What a start of the program sets up, in main()'s order: the table of mounted volumes, the
    // disk images of the projects, the list read from its file, the run engine and the pane.
    void startProgram()
    {
        ASSERT_TRUE(table.install(true));
        Backup3DiskImage::installFactory();
        wireListEngineAndPane(list, engine, pane, view, rsync);
    }
    // Everything of the program's state gone, as after a quit.
    void quitProgram()
    {
        pane.reset();
        engine.reset();
        list.reset();
        table.uninstall();
        view = FakeBackup3PaneView();
    }

    qint64 waitForRun(const std::function<void()>& start) { return waitForRunOf(*engine, start); }

    // What is still attached of the images below the folder: mounts whose source lies there (the
    // encrypted layer) and loop devices whose backing file does (the image's file system).
    static QStringList attachedBelow(const QString& folder)
    {
        QStringList found;
        platform::MountTable mounts;
        if (folder.isEmpty() || !mounts.load())
            return found;
        for (const platform::MountInfo& entry : mounts.entries())
            if (entry.source.startsWith(folder + QLatin1Char('/')))
                found << entry.mountPoint;
        const QDir block(QStringLiteral("/sys/block"));
        for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System)) {
            const QByteArray backing = readTestFile(block.filePath(loop) + QStringLiteral("/loop/backing_file")).trimmed();
            if (backing.startsWith(QFile::encodeName(folder + QLatin1Char('/'))))
                found << QStringLiteral("/dev/") + loop;
        }
        return found;
    }

    QString rsync;
    std::unique_ptr<testsupport::ScopedLoopImage> holder;
    QTemporaryDir sourceRoot;
    QString src;
    QStringList lines;
    pwdtest::FakeView* passwordView = nullptr;
    std::unique_ptr<IPasswordInputDialog> passwordDialog;
    FakeBackup3PaneView view;
    locationtest::ProgramVolumeTable table;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Processor> engine;
    std::unique_ptr<IBackup3Controller> pane;
};

TEST_F(RestoreAfterARestart, EveryKindOfDestinationRestoresFromTheListsOnDisk)
{
    const struct {
        const char* what;
        qint32 kind;
        bool listWithoutImageSettings; // as lists were written before a plain image's were kept
    } cases[] = {
        {"the destination folder", kB3TargetFolder, false},
        {"a plain disk image", kB3TargetDiskImage, false},
        {"a plain disk image of an older list", kB3TargetDiskImage, true},
        {"an encrypted disk image", kB3TargetEncryptedDiskImage, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        // Each kind backs up into a folder of its own on the volume.
        const QString destination = holder->mountPoint() + QStringLiteral("/") + QString::number(c.kind)
                                  + (c.listWithoutImageSettings ? QStringLiteral("-older") : QString());
        ASSERT_TRUE(QDir().mkpath(destination));

        startProgram();
        IBackup3* project = addProjectInThePane(*pane, *list, src);
        ASSERT_TRUE(project);
        project->setName(QStringLiteral("Kind%1").arg(c.kind));
        ILocationPtr dest = ILocation::create();
        ASSERT_TRUE(dest->setupWithPath(destination));
        project->setDestLocation(dest);
        project->setBackupTargetType(c.kind);
        project->setDIMaxSizeType(1);
        project->setDIMaxSizeCustomValue(0.05);
        pane->eventProjectChanged();
        ASSERT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess)
            << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(list->save());
        const QString uuid = project->UUID();
        EXPECT_TRUE(attachedBelow(destination).isEmpty()) << "the image is detached after its run";
        quitProgram();
        if (c.listWithoutImageSettings) {
            QVariantMap file;
            ASSERT_TRUE(platform::PropertyList::readDictionary(IBackup3Container::projectsFilePath(), &file));
            QVariantList projects = file.value(QLatin1String(cnsB3Backups3)).toList();
            for (QVariant& entry : projects) {
                QVariantMap map = entry.toMap();
                ASSERT_TRUE(map.remove(QLatin1String(cnsB3BackupDiskImage)) <= 1);
                entry = map;
            }
            file.insert(QLatin1String(cnsB3Backups3), projects);
            ASSERT_TRUE(platform::PropertyList::writeFile(IBackup3Container::projectsFilePath(), file));
        }

        // The next start: the list as it is on disk.
        startProgram();
        project = nullptr;
        qint64 index = 0;
        for (qint64 i = 0; i < list->countOfBackups3(); ++i)
            if (list->backup3ByIndex(i)->UUID() == uuid) {
                project = list->backup3ByIndex(i);
                index = i;
            }
        ASSERT_TRUE(project);
        EXPECT_EQ(project->backupTargetType(), c.kind);
        ASSERT_TRUE(list->setCurrentBackup3ByIndex(index));
        pane->validateButtons();
        EXPECT_TRUE(pane->buttons().projectRestore) << "Restore is offered";

        pane->actRestoreProject();
        IB3RestoreController* sheet = pane->restoreController();
        ASSERT_TRUE(sheet->isSheetVisible()) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(view.alertTexts.isEmpty()) << view.alertTexts.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(sheet->versionItems().size(), 1);
        ASSERT_TRUE(sheet->isRestoreAllEnabled());

        QTemporaryDir target;
        sheet->setRestoreTarget(IB3RestoreController::kTargetFolder);
        view.pathAnswers << QStringList{target.path()};
        EXPECT_EQ(waitForRun([&] { sheet->restoreButton(IB3RestoreController::kButtonEverything); }),
                  IBackup3Processor::ResultSuccess)
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(filesBelow(target.path() + QStringLiteral("/data")), filesBelow(src));
        EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/sub/deep/leaf.txt")), QByteArray("deep leaf"));
        EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/keep.txt")), QByteArray("keep"));
        EXPECT_TRUE(attachedBelow(destination).isEmpty()) << "the image is detached after the restore";
        quitProgram();
    }
}

} // namespace
