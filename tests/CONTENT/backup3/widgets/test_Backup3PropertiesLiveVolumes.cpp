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
#include "VolumeBaseLocationSource.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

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
    Backup3KitController kit(hub, pane.get(), nullptr);
    hub->setKitController(fkBackup3, &kit);

    list->createNewBackup3(QStringLiteral("Documents"));
    list->setCurrentBackup3ByIndex(0);
    Backup3PropertiesDialog window(pane->propertiesController());
    pane->actShowProjectProperties();
    ASSERT_EQ(view.propertiesOpened.size(), 1);
    window.openForCore();
    ASSERT_TRUE(window.isVisible());
    const QString label = QStringLiteral("Plugged %1").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(menuLists(window.destinationMenu(), label));

    testsupport::ScopedLoopImage disk(label, label);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menuLists(window.destinationMenu(), label); }, 20000))
        << "the menu did not follow the mount";
    widgettest::grab(&window, QStringLiteral("backup-properties-plugged-volume"));

    // Unplugged: it goes again.
    ASSERT_TRUE(disk.unmount());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menuLists(window.destinationMenu(), label); }, 20000));
    window.reject();
    hub->setKitController(fkBackup3, nullptr);
    table.stopWatching();
}
