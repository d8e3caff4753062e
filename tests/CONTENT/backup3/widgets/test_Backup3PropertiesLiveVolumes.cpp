// The backup properties dialog and the real volume table, joined as the program joins them: a loop
// volume mounted while the dialog is open reaches it through the hub and the backup kit, and its
// destination menu lists the volume.
#include "../FakeBackup3PaneView.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "Backup3DestinationMenu.h"
#include "Backup3KitController.h"
#include "Backup3PropertiesDialog.h"
#include "FunctionKit.h"
#include "IBackup3Controller.h"
#include "IBackup3PropertiesController.h"
#include "IVolumeBase.h"
#include "MainWndController.h"
#include "ScopedImages.h"
#include "SshTestServer.h"
#include "VolumeBaseLocationSource.h"

#include "platform/MountPoints.h"
#include "platform/NetworkMounts/NetworkMounts.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

// Mounts real volumes and checks what the properties dialog makes of them, both in its menu and in
// the project that OK writes to. Two tests follow live changes: they fill the shared volume table,
// start watching it, install a location source over it, then let the hub follow it and register a
// kit for the pane. The table, the hub and the location source are shared beyond one test, so
// those tests unregister the kit and stop the watch at their end. The third only reads a table
// filled once. Without root the fixture skips before the pane is set up.
class LiveVolumesDialog : public PaneFixture {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop mounts)";
        PaneFixture::SetUp();
    }
};

bool menuLists(Backup3DestinationMenu* menu, const QString& name)
{
    // The match is by prefix because an entry may carry more text after the name, such as a part
    // in brackets. The actions are fetched anew on each call, so a polling caller sees a menu that
    // has changed in between.
    for (QAction* action : menu->popUpMenu()->actions())
        if (action->text().startsWith(name))
            return true;
    return false;
}

} // namespace

TEST_F(LiveVolumesDialog, AVolumeMountedWhileTheDialogIsOpenAppearsInItsDestinationMenu)
{
    // The program's volume table, filled and watching, followed by the hub; the backup kit's pane.
    IVolumeBase& table = IVolumeBase::shared();
    ASSERT_TRUE(table.fill());
    QString error;
    ASSERT_TRUE(table.startWatching(&error)) << error.toStdString();
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(table));
    MainWndController* hub = MainWndController::shared();
    hub->followVolumeBase(&table);
    // The kit lives on this test's stack while the shared hub holds a plain pointer to it, hence
    // the reset to nullptr before the end of the test.
    Backup3KitController kit(hub, pane.get(), nullptr);
    hub->setKitController(fkBackup3, &kit);

    list->createNewBackup3(QStringLiteral("Documents"));
    list->setCurrentBackup3ByIndex(0);
    Backup3PropertiesDialog window(pane->propertiesController());
    pane->actShowProjectProperties();
    // The fake view only records the request to open the properties; the real window is opened by
    // the test itself on the next line.
    ASSERT_EQ(view.propertiesOpened.size(), 1);
    window.openForCore();
    ASSERT_TRUE(window.isVisible());
    // The process id keeps the name distinct from volumes of other test processes: process 4711
    // looks for "Plugged 4711".
    const QString label = QStringLiteral("Plugged %1").arg(QCoreApplication::applicationPid());
    // Checked before the mount, so that finding the label later can only come from the change.
    EXPECT_FALSE(menuLists(window.destinationMenu(), label));

    testsupport::ScopedLoopImage disk(label, label);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    // qWaitFor keeps processing events while it polls, which lets the news of the mount reach the
    // dialog; it returns as soon as the label is listed, or fails after 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menuLists(window.destinationMenu(), label); }, 20000))
        << "the menu did not follow the mount";
    widgettest::grab(&window, QStringLiteral("backup-properties-plugged-volume"));

    // Unplugged: it goes again.
    ASSERT_TRUE(disk.unmount());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menuLists(window.destinationMenu(), label); }, 20000));
    window.reject();
    // Must come before the kit goes out of scope, or the hub would keep a pointer to a destroyed
    // object.
    hub->setKitController(fkBackup3, nullptr);
    table.stopWatching();
}

// A destination the user chose on a volume stays chosen when that volume is unplugged before OK: the
// menu offers it as a missing volume, and OK stores it with its folder.
TEST_F(LiveVolumesDialog, AChosenDestinationStaysWhenItsVolumeIsUnpluggedBeforeOk)
{
    IVolumeBase& table = IVolumeBase::shared();
    ASSERT_TRUE(table.fill());
    QString error;
    ASSERT_TRUE(table.startWatching(&error)) << error.toStdString();
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(table));
    MainWndController* hub = MainWndController::shared();
    hub->followVolumeBase(&table);
    Backup3KitController kit(hub, pane.get(), nullptr);
    hub->setKitController(fkBackup3, &kit);

    list->createNewBackup3(QStringLiteral("Documents"));
    list->setCurrentBackup3ByIndex(0);
    IBackup3* project = list->currentBackup3();
    IBackup3PropertiesController* core = pane->propertiesController();
    Backup3PropertiesDialog window(core);
    pane->actShowProjectProperties();
    window.openForCore();
    ASSERT_TRUE(window.isVisible());

    const QString label = QStringLiteral("Chosen %1").arg(QCoreApplication::applicationPid());
    testsupport::ScopedLoopImage disk(label, label);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuLists(window.destinationMenu(), label); }, 20000));
    const QList<ILocationPtr> devices = core->backupDeviceArray();
    // The tag handed to the controller is the position in the device array: if the disk is the
    // third device, tag becomes 2. The -1 remains when no device has the disk's mount point, and
    // the assertion below stops there.
    qint64 tag = -1;
    for (qint64 i = 0; i < devices.size(); ++i)
        if (devices.at(i)->getMountPoint() == disk.mountPoint())
            tag = i;
    ASSERT_GE(tag, 0);
    const QString uuid = devices.at(tag)->getVolumeUUID();
    // The later comparisons identify the volume by this UUID; with an empty one they could match a
    // location that has none.
    ASSERT_FALSE(uuid.isEmpty());
    // The user picks the volume and a folder on it.
    ASSERT_TRUE(QDir().mkpath(disk.mountPoint() + QStringLiteral("/Backups")));
    // The answer has to be queued before the drive is changed, since that call asks the view for
    // the folder.
    view.pathAnswers << QStringList{disk.mountPoint() + QStringLiteral("/Backups")};
    core->changeBackupdrive(tag);
    ASSERT_EQ(core->getBLDeviceByInterface()->getVolumeUUID(), uuid);
    // The form holds the folder relative to the volume, without the mount point or a leading
    // slash.
    EXPECT_EQ(core->form().backupLocation, QStringLiteral("Backups"));

    // Unplugged while the dialog is open: the table tells the dialog, the choice stays.
    ASSERT_TRUE(disk.unmount());
    // The wait also ends if the choice is lost or moves to another volume, so such a failure shows
    // at once in the checks below instead of running into the time limit.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ILocationPtr& device : core->backupDeviceArray())
                if (device->getMountPoint() == disk.mountPoint() && device->isActive())
                    return false;
            const ILocationPtr chosen = core->getBLDeviceByInterface();
            return !chosen || !chosen->isActive() || chosen->getVolumeUUID() != uuid;
        },
        20000));
    // Fetched again after the wait, because the location seen before the unmount may not be the
    // one the controller holds now.
    const ILocationPtr chosen = core->getBLDeviceByInterface();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->getVolumeUUID(), uuid) << "the chosen destination stays chosen";
    EXPECT_FALSE(chosen->isActive());
    EXPECT_EQ(core->form().backupLocation, QStringLiteral("Backups"));
    ASSERT_TRUE(core->clickOk());
    ASSERT_TRUE(project->destLocation());
    EXPECT_EQ(project->destLocation()->getVolumeUUID(), uuid);
    // Unlike the form's text, this path keeps its leading slash: "/Backups" against "Backups".
    EXPECT_EQ(project->destLocation()->getPathFromMountPoint(), QStringLiteral("/Backups"));
    window.hide();
    hub->setKitController(fkBackup3, nullptr);
    table.stopWatching();
}

// With an sftp share mounted, the disks are still each under their own heading, never shown as part
// of the share's "Network" group.
TEST_F(LiveVolumesDialog, TheDisksAfterAMountedShareAreUnderTheirOwnHeadings)
{
    testsupport::SshTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << server.error().toStdString();
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    const QString exported = folders.filePath(QStringLiteral("Exported"));
    const QString mounts = folders.filePath(QStringLiteral("mounts"));
    ASSERT_TRUE(QDir().mkpath(exported));
    ASSERT_TRUE(QDir().mkpath(mounts));
    const QString label = QStringLiteral("Disk %1").arg(QCoreApplication::applicationPid());
    testsupport::ScopedLoopImage disk(label, label);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    const platform::ShareMountResult share =
        platform::NetworkMounts::mountShare(server.urlForFolder(exported), 60000, mounts);
    ASSERT_TRUE(share.ok) << share.errorText.toStdString();
    // Locals are destroyed in reverse order, so this guard unmounts the share first, while the
    // server still runs and before the temporary folder holding the mount point is removed. It
    // also covers an early return from a failed assertion.
    struct Unmount {
        QString point;
        ~Unmount() { platform::MountPoints::unmount(point, 2000); }
    } unmount{share.mountPoint};

    IVolumeBase& table = IVolumeBase::shared();
    // Nothing watches the table here, so the fill has to come after both the disk and the share
    // are mounted.
    ASSERT_TRUE(table.fill());
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(table));
    list->createNewBackup3(QStringLiteral("Documents"));
    list->setCurrentBackup3ByIndex(0);
    Backup3PropertiesDialog window(pane->propertiesController());
    pane->actShowProjectProperties();
    window.openForCore();
    ASSERT_TRUE(window.isVisible());

    // The menu as drawn: each volume with the heading it is under.
    QStringList headings;
    // Stays empty until the first heading is met, so a volume listed above every heading is
    // recorded with an empty one, which the check on the disk catches.
    QString heading;
    QMap<QString, QString> under;
    const QList<QAction*> actions = window.destinationMenu()->popUpMenu()->actions();
    for (qsizetype i = 1; i < actions.size(); ++i) {
        QAction* action = actions.at(i);
        // A heading is told from a volume by three signs together: no destination tag, disabled,
        // and carrying data. A disabled entry that has a tag still counts as an entry.
        if (!action->property("destinationTag").isValid() && !action->isEnabled() && action->data().isValid()) {
            heading = action->text();
            headings << heading;
            continue;
        }
        // Cuts the text at the first " (", so "Disk 4711 (details)" is stored as "Disk 4711".
        under.insert(action->text().section(QLatin1String(" ("), 0, 0), heading);
    }
    // The share is looked up by the last part of its mount point, the disk by its volume label.
    const QString shareName = QFileInfo(share.mountPoint).fileName();
    ASSERT_TRUE(under.contains(shareName)) << QStringList(under.keys()).join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(under.contains(label)) << QStringList(under.keys()).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(under.value(shareName), QStringLiteral("Network"));
    // (Other volumes of the machine may be there too: only these two are the test's.)
    EXPECT_FALSE(under.value(label).isEmpty()) << "the disk has no heading";
    EXPECT_NE(under.value(label), QStringLiteral("Network")) << "the disk is shown under the share's heading";
    QMenu* menu = window.destinationMenu()->popUpMenu();
    // popup() returns at once, where exec() would block until the menu closes; the picture is
    // taken with the menu open just below its button.
    menu->popup(window.destinationMenu()->mapToGlobal(QPoint(0, window.destinationMenu()->height())));
    widgettest::grabWithOpenMenu(&window, menu, QStringLiteral("backup-properties-menu-with-share"));
    window.reject();
}
