// The archive properties dialog and the real volume table, joined as the program joins them: loop
// volumes mounted and unmounted while the dialog is open change its destination menu, never what the
// user has edited, and OK then saves the edits.
#include "../../shell/widgets/WidgetTestSupport.h"
#include "../../General/WorkspaceFixture.h"

#include "ArchivePropertiesDialog.h"
#include "Backup3DestinationMenu.h"
#include "CBArchiveFileName.h"
#include "CBackup.h"
#include "IBSettingsViewController.h"
#include "IVolumeBase.h"
#include "ScopedImages.h"
#include "TestSupport.h"
#include "VolumeBaseLocationSource.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each change makes the table read every mount anew; on a busy machine that can take seconds.
constexpr int kTableLimitMs = 60000;

class ArchivePropertiesLiveVolumes : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop mounts)";
        WorkspaceFixture::SetUp();
        widgettest::useBuildBundle();
    }
    void TearDown() override
    {
        if (m_watching)
            IVolumeBase::shared().stopWatching();
        ILocationVolumeSource::setShared(nullptr);
        WorkspaceFixture::TearDown();
    }
    bool m_watching = false;
};

// The menu's item for a volume label, or null.
QAction* menuItem(Backup3DestinationMenu* menu, const QString& label)
{
    for (QAction* action : menu->popUpMenu()->actions())
        if (action->text().startsWith(label))
            return action;
    return nullptr;
}

using widgettest::pick;

} // namespace

TEST_F(ArchivePropertiesLiveVolumes, EditsSurviveAMountAndAnUnmountAndOkSavesThem)
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    testsupport::ScopedLoopImage destination(QStringLiteral("MVDest") + pid, QStringLiteral("MVDest") + pid);
    ASSERT_TRUE(destination.isMounted()) << destination.error().toStdString();
    const QString folder = destination.mountPoint() + QStringLiteral("/Archives");
    ASSERT_TRUE(QDir().mkpath(folder));

    // The program's volume table, filled and watching; locations learn their volumes from it.
    IVolumeBase& table = IVolumeBase::shared();
    ASSERT_TRUE(table.fill());
    QString error;
    ASSERT_TRUE(table.startWatching(&error)) << error.toStdString();
    m_watching = true;
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(table));

    CBackup project(QStringLiteral("Live Edits"));
    project.setFileName(QStringLiteral("Live Edits_") + project.getUUID());
    const ILocationPtr place = ILocation::create();
    ASSERT_TRUE(place->setupWithPath(folder));
    project.setLocation(place.get(), true);
    ASSERT_FALSE(project.location().getVolumeUUID().isEmpty());

    // The dialog as the archive window opens it.
    IBSettingsViewController core;
    ArchivePropertiesDialog window(&core);
    window.followVolumeBase(&table);
    ASSERT_TRUE(core.showWindowForBackup(&project));
    window.openForCore();
    ASSERT_TRUE(window.isVisible());
    Backup3DestinationMenu* menu = window.destinationMenu();
    ASSERT_NE(menu->selectedTag(), IBSettingsViewController::kTagSelectDestination);
    // The menu's tags follow its items: the chosen one is known by its volume.
    const auto chosenVolume = [&] {
        const ILocationPtr chosen = core.findBLDeviceByIndex(menu->selectedTag());
        return chosen ? chosen->getVolumeUUID() : QString();
    };
    ASSERT_EQ(chosenVolume(), place->getVolumeUUID());

    // The user's edits, on every tab.
    auto* name = widgettest::child<QLineEdit>(&window, "projectName");
    name->setText(QStringLiteral("Renamed"));
    emit name->textEdited(name->text());
    widgettest::child<QCheckBox>(&window, "useCompression")->click();
    pick(&window, "backupSizeLimit", 4);
    pick(&window, "lstEncryption", cmAES256);
    widgettest::child<QCheckBox>(&window, "excludeInvisible")->click();
    widgettest::child<QCheckBox>(&window, "useScheduled")->click();
    pick(&window, "schedulePeriodType", CBSchedDaily);
    const auto editsShown = [&] {
        EXPECT_EQ(name->text(), QStringLiteral("Renamed"));
        EXPECT_FALSE(widgettest::child<QCheckBox>(&window, "useCompression")->isChecked());
        EXPECT_EQ(widgettest::child<QComboBox>(&window, "backupSizeLimit")->currentData().toInt(), 4);
        EXPECT_EQ(widgettest::child<QComboBox>(&window, "lstEncryption")->currentData().toInt(), int(cmAES256));
        EXPECT_TRUE(widgettest::child<QCheckBox>(&window, "excludeInvisible")->isChecked());
        EXPECT_TRUE(widgettest::child<QCheckBox>(&window, "useScheduled")->isChecked());
        EXPECT_EQ(chosenVolume(), place->getVolumeUUID());
        EXPECT_EQ(widgettest::child<QLineEdit>(&window, "backupLocation")->text(), QStringLiteral("Archives"));
    };

    // A volume is plugged in while the dialog is open: the menu lists it, the edits stay.
    const QString label = QStringLiteral("MVPlug") + pid;
    testsupport::ScopedLoopImage plugged(label, label);
    ASSERT_TRUE(plugged.isMounted()) << plugged.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuItem(menu, label) != nullptr; }, kTableLimitMs))
        << "the menu did not follow the mount";
    editsShown();
    widgettest::grab(&window, QStringLiteral("archive-properties-plugged-volume"));

    // And pulled out again.
    ASSERT_TRUE(plugged.unmount());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuItem(menu, label) == nullptr; }, kTableLimitMs))
        << "the menu did not follow the unmount";
    editsShown();

    window.accept();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(project.getName(), QStringLiteral("Renamed"));
    EXPECT_FALSE(project.useCompression());
    EXPECT_EQ(project.archiveSizeLimit(), 4580000u);
    EXPECT_EQ(project.encryptionMethod(), quint32(cmAES256));
    EXPECT_TRUE(project.filterBits() & cbfExcludeInvisible);
    EXPECT_TRUE(project.schedule().use);
    EXPECT_EQ(project.schedule().intervalType, quint32(CBSchedDaily));
    EXPECT_EQ(project.location().getVolumeUUID(), place->getVolumeUUID());
    EXPECT_EQ(QDir(project.getDestPath(false)).canonicalPath(), QDir(folder).canonicalPath());
}
