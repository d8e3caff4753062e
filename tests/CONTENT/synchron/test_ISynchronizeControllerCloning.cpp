// The clone pane's headless core: what its two disk menus offer and enable, what choosing in them
// does to the project (mount triggers, missing volumes, a side left empty), "Create Disk Image..."
// making a real image through the disk-image creator, the analysis status picture by state, the mode
// cells and the progress a running row shows.
#include "SynchronTestSupport.h"
#include "../volumes/DiskImageTestSupport.h"

#include "ICommon.h"
#include "IDiskImageCreater.h"
#include "IPathUtil.h"
#include "ISynchronizeController.h"
#include "VolumeBaseItem.h"

#include "platform/Bundle.h"

#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using synchrontest::SynchronFixture;
using Picture = ISynchronCloneStatus::Picture;

namespace {

constexpr qint64 kTagSelect = ISynchronizeController::kTagSelect;
constexpr qint64 kTagChoose = ISynchronizeController::kTagChooseDiskImage;
constexpr qint64 kTagCreate = ISynchronizeController::kTagCreateDiskImage;
constexpr qint64 kTagOwnImage = ISynchronizeController::kTagProjectDiskImage;
constexpr qint64 kTagMissingDestination = ISynchronizeController::kTagMissingDestination;

struct ClonePaneView : ISynchronizePaneView {
    QList<ISynchronCloneStatus> statuses;
    QList<ISynchronModeMatrix> matrices;
    void setCloneStatus(const ISynchronCloneStatus& status) override { statuses << status; }
    void setModeMatrix(const ISynchronModeMatrix& matrix) override { matrices << matrix; }
    QStringList alerts;
    int runAlert(const QString& title, const QString& text, const QStringList&) override
    {
        alerts << title + QLatin1Char('|') + text;
        return 0;
    }
    // As the window's model does, the tree's levels are read again.
    int reloads = 0;
    ICloneFileTree* tree = nullptr;
    void reloadCloneTree() override
    {
        ++reloads;
        if (tree)
            tree->reload();
    }
};

class CloneMenusTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        makeContainer();
        makeController();
        ICommon::setCurrentFunctionKit(3);
    }
    // A pane core whose menus offer the volumes of the test's table.
    void makeController()
    {
        controller = std::make_unique<ISynchronizeController>(container.get());
        controller->setView(&view);
        controller->setDeviceListSource([this] { return tableLocations(); });
    }
    void TearDown() override
    {
        controller.reset();
        SynchronFixture::TearDown();
    }

    // A volume mounted on a folder of the test.
    LocationVolumeItem& volume(const QString& name, qint32 kind = LocationVolumeItem::kKindOther,
                               const QString& vendorModel = QString())
    {
        const QString mountPoint = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(mountPoint);
        LocationVolumeItem item = addVolume(name, mountPoint, name.toUpper() + QStringLiteral("-UUID"), kind);
        item.vendorModel = vendorModel;
        source->items.last() = item;
        return source->items.last();
    }
    ILocationPtr locationOf(const QString& name) const { return locationAt(m_dir.path() + QLatin1Char('/') + name); }

    // The titles of a menu's items, section titles in brackets.
    QStringList titles(bool source) const
    {
        QStringList list;
        for (const ISynchronDiskMenuItem& item : controller->diskMenu(source))
            list << (item.separator ? QLatin1Char('[') + item.title + QLatin1Char(']') : item.title);
        return list;
    }
    // A copy: the controller hands out its menu by value, so no pointer into it outlives the call.
    std::optional<ISynchronDiskMenuItem> itemNamed(bool source, const QString& name) const
    {
        // A title names the volume, then its size where the volume takes writes.
        for (const ISynchronDiskMenuItem& item : controller->diskMenu(source))
            if (!item.separator && (item.title == name || item.title.startsWith(name + QLatin1String(" ("))))
                return item;
        return std::nullopt;
    }
    ISynchron* cloneProject(const QString& name) { return container->createNewSynchronType(name, kSyncTypeClone); }

    QTemporaryDir m_dir;
    ClonePaneView view;
    std::unique_ptr<ISynchronizeController> controller;
};

TEST_F(CloneMenusTest, WhatTheDiskMenusOfferAndEnable)
{
    // The table's volumes: the running system at "/" (from the fixture), and these.
    source->items.first().deviceKind = LocationVolumeItem::kKindOther;
    source->items.first().vendorModel = QStringLiteral("ACME SSD");
    volume(QStringLiteral("Work"), LocationVolumeItem::kKindOther, QStringLiteral("ACME SSD"));
    volume(QStringLiteral("Locked"), LocationVolumeItem::kKindOther, QStringLiteral("ACME SSD")).flags
        |= LocationVolumeItem::kFlagReadOnly;
    {
        // A read-only system volume of a system/data group, and its data partner.
        LocationVolumeItem& system = volume(QStringLiteral("GroupSystem"), LocationVolumeItem::kKindOther,
                                            QStringLiteral("ACME SSD"));
        system.role = LocationVolumeItem::kRoleSystem;
        system.flags |= LocationVolumeItem::kFlagReadOnly | LocationVolumeItem::kFlagBigSurGroup;
        system.groupPartner = QStringLiteral("sdGroupData");
        LocationVolumeItem& data = volume(QStringLiteral("GroupData"), LocationVolumeItem::kKindOther,
                                          QStringLiteral("ACME SSD"));
        data.role = LocationVolumeItem::kRoleData;
    }
    volume(QStringLiteral("Stick"), LocationVolumeItem::kKindUSB, QStringLiteral("Kingston DataTraveler"));
    volume(QStringLiteral("Share"), LocationVolumeItem::kKindNetwork);
    volume(QStringLiteral("Attached"), LocationVolumeItem::kKindVirtual, QStringLiteral("Disk Image"));
    volume(QStringLiteral("Plain"), LocationVolumeItem::kKindInternal);

    controller->setupDiskList(nullptr, true);
    controller->setupDiskList(nullptr, false);
    // The running system is a source, never a destination; helper volumes of a group, shares given
    // by URL and images stay out of the volume sections; images have a section of their own.
    EXPECT_EQ(titles(true).first(), QStringLiteral("Select a Source"));
    EXPECT_EQ(titles(false).first(), QStringLiteral("Select a Destination"));
    EXPECT_TRUE(itemNamed(true, QStringLiteral("System")));
    EXPECT_FALSE(itemNamed(false, QStringLiteral("System")));
    for (bool side : {true, false}) {
        SCOPED_TRACE(side ? "source" : "destination");
        EXPECT_FALSE(itemNamed(side, QStringLiteral("GroupData")));
        EXPECT_FALSE(itemNamed(side, QStringLiteral("Share")));
        const QStringList list = titles(side);
        EXPECT_EQ(list.count(QStringLiteral("[Internal Disk(s)]")), 1);
        EXPECT_EQ(list.count(QStringLiteral("[Kingston DataTraveler]")), 1);
        // A volume without a description gets no section of its own: it follows the last one.
        const qsizetype plain = list.indexOf(itemNamed(side, QStringLiteral("Plain"))->title);
        EXPECT_GT(plain, list.indexOf(QStringLiteral("[Kingston DataTraveler]")));
        const qsizetype images = list.indexOf(QStringLiteral("[Disk Image(s)]"));
        ASSERT_GE(images, 0);
        EXPECT_GT(list.indexOf(itemNamed(side, QStringLiteral("Attached"))->title), images);
        EXPECT_EQ(list.last(), QStringLiteral("Choose Disk Image..."));
        EXPECT_EQ(controller->diskMenu(side).last().tag, kTagChoose);
    }
    // Only a destination can be a new image.
    EXPECT_EQ(titles(false).at(titles(false).size() - 2), QStringLiteral("Create Disk Image..."));
    EXPECT_FALSE(titles(true).contains(QStringLiteral("Create Disk Image...")));

    // Enabled in each menu, volume by volume.
    const struct {
        const char* name;
        bool source, destination;
    } enabled[] = {
        {"Work", true, true},
        {"Locked", true, false},       // read-only: no destination
        {"GroupSystem", true, true},   // its data partner takes the writes
        {"Stick", true, true},
        {"Attached", true, true},
    };
    for (const auto& row : enabled) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(itemNamed(true, QLatin1String(row.name))) << titles(true).join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(itemNamed(false, QLatin1String(row.name))) << titles(false).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(itemNamed(true, QLatin1String(row.name))->enabled, row.source);
        EXPECT_EQ(itemNamed(false, QLatin1String(row.name))->enabled, row.destination);
    }
    // A volume of a newer system group is read only by a system that knows such groups.
    const ILocationPtr group = controller->getLocationFromDiskArrayByIndex(itemNamed(true, QStringLiteral("GroupSystem"))->tag);
    ASSERT_TRUE(group);
    EXPECT_FALSE(ISynchronizeController::isDiskMenuItemEnabled(*group, true, 101599));
    EXPECT_TRUE(ISynchronizeController::isDiskMenuItemEnabled(*group, true, 101600));
    EXPECT_TRUE(ISynchronizeController::isDiskMenuItemEnabled(*group, false, 101500));
}

TEST_F(CloneMenusTest, ChoosingADestinationKeepsOrDropsTheMountTrigger)
{
    volume(QStringLiteral("Work"));
    volume(QStringLiteral("Stick"), LocationVolumeItem::kKindUSB, QStringLiteral("Kingston DataTraveler"));
    volume(QStringLiteral("FixedUSB"), LocationVolumeItem::kKindUSB, QStringLiteral("WD Elements"));
    source->removable.insert(m_dir.path() + QStringLiteral("/FixedUSB"), false);
    ISynchron* p = cloneProject(QStringLiteral("Disk"));
    controller->eventProjectPropertyChanged(4);

    const struct {
        const char* what;
        const char* volume; // chosen by name; none: by tag
        qint64 tag;
        bool keepsTrigger;
        const char* destinationAfter; // display name; "" none; nullptr unchanged
    } cases[] = {
        {"a removable USB disk", "Stick", 0, true, "Stick"},
        {"a fixed disk", "Work", 0, false, "Work"},
        {"a tag that indexes no volume", nullptr, 999, true, nullptr},
        {"no destination", nullptr, kTagSelect, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p->setProcessOnMount(true);
        p->setUSBAutomountForProcess(true);
        p->setSecondLocation(locationOf(QStringLiteral("Stick")));
        controller->setupDiskList(p, false);
        const ILocationPtr before = p->secondLocation();
        const qint64 tag = c.volume ? itemNamed(false, QLatin1String(c.volume))->tag : c.tag;
        controller->actChooseDestinationDisk(tag);
        EXPECT_EQ(p->isProcessOnMount(), c.keepsTrigger);
        if (!c.destinationAfter)
            EXPECT_EQ(p->secondLocation(), before);
        else if (!*c.destinationAfter)
            EXPECT_FALSE(p->secondLocation());
        else
            EXPECT_EQ(p->secondLocation()->getDisplayName(), QLatin1String(c.destinationAfter));
    }
    // A source never changes the mount trigger.
    p->setProcessOnMount(true);
    controller->actChooseSourceDisk(itemNamed(true, QStringLiteral("Work"))->tag);
    EXPECT_EQ(p->firstLocation()->getDisplayName(), QStringLiteral("Work"));
    EXPECT_TRUE(p->isProcessOnMount());
    // What was chosen is kept in the list.
    EXPECT_TRUE(QFileInfo::exists(clonesFile()));
}

// A volume chosen as one side is no choice on the other side's menu, and every volume shows a picture.
TEST_F(CloneMenusTest, TheVolumeOfOneSideIsDisabledOnTheOther)
{
    volume(QStringLiteral("Work"));
    volume(QStringLiteral("Spare"));
    cloneProject(QStringLiteral("Disk"));
    controller->eventProjectPropertyChanged(4);
    for (bool side : {true, false})
        for (const char* name : {"Work", "Spare"}) {
            ASSERT_TRUE(itemNamed(side, QLatin1String(name)));
            EXPECT_TRUE(itemNamed(side, QLatin1String(name))->enabled) << name;
            EXPECT_FALSE(itemNamed(side, QLatin1String(name))->image.isNull()) << name;
        }

    const struct {
        bool chooseSource;
        const char* chosen;
    } cases[] = {{true, "Work"}, {false, "Spare"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chooseSource ? "source " : "destination ") + c.chosen);
        const qint64 tag = itemNamed(c.chooseSource, QLatin1String(c.chosen))->tag;
        if (c.chooseSource)
            controller->actChooseSourceDisk(tag);
        else
            controller->actChooseDestinationDisk(tag);
        // On the other side the chosen volume is disabled, every other volume stays enabled.
        for (const char* name : {"Work", "Spare"})
            EXPECT_EQ(itemNamed(!c.chooseSource, QLatin1String(name))->enabled, qstrcmp(name, c.chosen) != 0) << name;
    }
}

TEST_F(CloneMenusTest, AMissingVolumeStaysOfferedAndCanBeChosenAgain)
{
    volume(QStringLiteral("Work"));
    volume(QStringLiteral("Backup"));
    ISynchron* p = cloneProject(QStringLiteral("Disk"));
    p->setSecondLocation(locationOf(QStringLiteral("Backup")));
    removeVolume(QStringLiteral("BACKUP-UUID"));
    controller->eventProjectPropertyChanged(4);
    EXPECT_TRUE(titles(false).contains(QStringLiteral("[Missing Volume]")));
    EXPECT_TRUE(titles(false).contains(QStringLiteral("Backup")));
    EXPECT_EQ(controller->selectedDiskTag(false), kTagMissingDestination);
    ASSERT_TRUE(p->secondNoActiveLocation());

    controller->actChooseDestinationDisk(itemNamed(false, QStringLiteral("Work"))->tag);
    EXPECT_EQ(p->secondLocation()->getDisplayName(), QStringLiteral("Work"));
    controller->actChooseDestinationDisk(kTagMissingDestination);
    EXPECT_EQ(p->secondLocation()->getDisplayName(), QStringLiteral("Backup"));
}

// The clone's source goes and comes back at the same place: its tree shows the source's files again
// without the project being chosen anew, and the pane reloads its view for both changes.
TEST_F(CloneMenusTest, TheSourceTreeIsReadAgainWhenTheSourceComesBack)
{
    volume(QStringLiteral("Work"));
    volume(QStringLiteral("Backup"));
    for (const char* name : {"Work/a", "Work/b", "Work/folder/c"})
        ASSERT_TRUE(testsupport::writeFile(m_dir.path() + QLatin1Char('/') + QLatin1String(name), "x"));
    ISynchron* p = cloneProject(QStringLiteral("Disk"));
    p->setFirstLocation(locationOf(QStringLiteral("Work")));
    p->setSecondLocation(locationOf(QStringLiteral("Backup")));
    ICloneFileTree& tree = controller->cloneTree();
    view.tree = &tree;
    controller->eventProjectPropertyChanged(4);
    ASSERT_TRUE(tree.canLoadContent());
    EXPECT_EQ(tree.numberOfChildrenOfItem(nullptr), 3);

    // Unmounted: an empty folder where it was mounted.
    const QString mountPoint = m_dir.path() + QStringLiteral("/Work");
    ASSERT_TRUE(QDir().rename(mountPoint, mountPoint + QStringLiteral(".volume")));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    removeVolume(QStringLiteral("WORK-UUID"));
    view.reloads = 0;
    controller->eventDeviceListChanged(12);
    EXPECT_GE(view.reloads, 1);
    EXPECT_EQ(tree.numberOfChildrenOfItem(nullptr), 0);

    ASSERT_TRUE(QDir(mountPoint).removeRecursively());
    ASSERT_TRUE(QDir().rename(mountPoint + QStringLiteral(".volume"), mountPoint));
    volume(QStringLiteral("Work"));
    view.reloads = 0;
    controller->volumeBaseUpdated();
    EXPECT_TRUE(tree.canLoadContent());
    EXPECT_GE(view.reloads, 1);
    EXPECT_EQ(tree.numberOfChildrenOfItem(nullptr), 3);
    EXPECT_EQ(controller->currentSynchron(), p);
}

TEST_F(CloneMenusTest, AnEmptySideTakesWhatItsMenuShows)
{
    volume(QStringLiteral("Work"));
    volume(QStringLiteral("Stick"), LocationVolumeItem::kKindUSB, QStringLiteral("Kingston DataTraveler"));
    ISynchron* p = cloneProject(QStringLiteral("Disk"));
    // Another project is shown while this one gets sides kept empty (as a list file may hold them)
    // and a mount trigger.
    cloneProject(QStringLiteral("Other"));
    p->setProcessOnMount(true);
    for (bool first : {true, false}) {
        ILocationPtr empty = ILocation::create();
        empty->clear();
        if (first)
            p->setFirstLocation(empty);
        else
            p->setSecondLocation(empty);
    }
    QFile::remove(clonesFile());
    // Shown.
    controller->tableViewSelectionDidChange(0, kSyncTypeClone);
    ASSERT_EQ(controller->currentSynchron(), p);
    EXPECT_FALSE(p->firstLocation());
    EXPECT_FALSE(p->secondLocation());
    EXPECT_FALSE(p->isProcessOnMount()) << "no destination, no mount trigger";
    EXPECT_EQ(controller->selectedDiskTag(true), kTagSelect);
    EXPECT_EQ(controller->selectedDiskTag(false), kTagSelect);
    EXPECT_TRUE(QFileInfo::exists(clonesFile()));

    // Chosen sides stay as they are.
    p->setFirstLocation(locationOf(QStringLiteral("Work")));
    p->setSecondLocation(locationOf(QStringLiteral("Stick")));
    p->setProcessOnMount(true);
    controller->eventProjectChanged(4);
    EXPECT_EQ(p->firstLocation()->getDisplayName(), QStringLiteral("Work"));
    EXPECT_EQ(p->secondLocation()->getDisplayName(), QStringLiteral("Stick"));
    EXPECT_TRUE(p->isProcessOnMount());
}

TEST_F(CloneMenusTest, TheStatusPictureFollowsTheAnalysis)
{
    // Three pictures in the bundle that tell apart.
    const QString resources = platform::Bundle::main().resourcePath();
    const struct {
        const char* name;
        Qt::GlobalColor color;
    } images[] = {{"CloneStatus_ok", Qt::green}, {"CloneStatus_warning", Qt::yellow}, {"CloneStatus_error", Qt::red}};
    for (const auto& image : images) {
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(image.color);
        ASSERT_TRUE(picture.save(resources + QLatin1Char('/') + QLatin1String(image.name) + QStringLiteral(".png")));
    }
    ICommon::loadGraphics();
    makeController();
    // Before any analysis: the warning picture alone.
    EXPECT_EQ(controller->cloneStatus().picture, Picture::Warning);
    EXPECT_TRUE(controller->cloneStatus().text.isEmpty());

    // A system volume to clone, and destinations for it.
    for (const char* name : {"Source", "Big", "Small", "Locked"}) {
        LocationVolumeItem& item = volume(QLatin1String(name));
        item.fsType = vfsExt4;
        item.usedMB = 600;
        item.totalMB = qstrcmp(name, "Small") == 0 ? 100 : 100000;
        item.freeMB = item.totalMB - 600;
        if (qstrcmp(name, "Locked") == 0)
            item.flags |= LocationVolumeItem::kFlagReadOnly;
        if (qstrcmp(name, "Source") == 0) {
            item.osVersion.version = 101406;
            source->systemVersions.insert(item.strMountPoint(), 101406);
        }
    }
    ISynchron* p = cloneProject(QStringLiteral("Disk"));
    p->setFirstLocation(locationOf(QStringLiteral("Source")));
    const struct {
        const char* what;
        const char* destination;
        Picture picture;
    } cases[] = {
        {"no destination", nullptr, Picture::Warning},
        {"a destination that takes the source", "Big", Picture::Ok},
        {"a destination too small", "Small", Picture::Warning},
        {"the source itself", "Source", Picture::Error},
        {"a read-only destination", "Locked", Picture::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p->setSecondLocation(c.destination ? locationOf(QLatin1String(c.destination)) : nullptr);
        controller->eventProjectPropertyChanged(7);
        const ISynchronCloneStatus status = controller->cloneStatus();
        EXPECT_EQ(status.picture, c.picture) << status.text.toStdString();
        EXPECT_FALSE(status.image.isNull());
        ASSERT_FALSE(view.statuses.isEmpty());
        EXPECT_EQ(view.statuses.last().picture, c.picture);
        EXPECT_TRUE(status.text.endsWith(QStringLiteral(" (help)")));
    }
    // No project: no text, no picture.
    container->deleteCurrentSynchronByType(kSyncTypeClone);
    controller->eventProjectPropertyChanged(4);
    EXPECT_EQ(controller->cloneStatus().picture, Picture::None);
    EXPECT_TRUE(controller->cloneStatus().text.isEmpty());
}

// A duplicate checks its space with its own two volumes, as big as the original's: no status it
// shows on its way says that the destination is short of space.
TEST_F(CloneMenusTest, ADuplicateOfACloneNeverShowsItsDestinationShortOfSpace)
{
    for (const char* name : {"Source", "Target"}) {
        LocationVolumeItem& item = volume(QLatin1String(name));
        item.fsType = vfsExt4;
        item.usedMB = qstrcmp(name, "Source") == 0 ? 33 : 1;
        item.totalMB = qstrcmp(name, "Source") == 0 ? 241 : 1000;
        item.freeMB = item.totalMB - item.usedMB;
    }
    ISynchron* original = cloneProject(QStringLiteral("Disk"));
    original->setFirstLocation(locationOf(QStringLiteral("Source")));
    original->setSecondLocation(locationOf(QStringLiteral("Target")));
    controller->eventProjectPropertyChanged(7);
    const QString shown = controller->cloneStatus().text;
    ASSERT_FALSE(shown.contains(QStringLiteral("insufficient space"))) << shown.toStdString();

    view.statuses.clear();
    controller->actDuplicateProject();
    ISynchron* copy = container->currentSynchronByType(kSyncTypeClone);
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->name(), QStringLiteral("Disk-copy"));
    ASSERT_FALSE(view.statuses.isEmpty());
    ASSERT_TRUE(copy->firstLocation() && copy->secondLocation());
    for (const ISynchronCloneStatus& status : view.statuses)
        EXPECT_FALSE(status.text.contains(QStringLiteral("insufficient space")))
            << status.text.toStdString() << ": " << copy->firstLocation()->getUsedSpace() << " MB used, "
            << copy->secondLocation()->getSpaceForCloneMB() << " MB for the clone";
    EXPECT_EQ(controller->cloneStatus().text, shown);
    EXPECT_EQ(copy->firstLocation()->getUsedSpace(), original->firstLocation()->getUsedSpace());
    EXPECT_EQ(copy->secondLocation()->getSpaceForCloneMB(), original->secondLocation()->getSpaceForCloneMB());
}

TEST_F(CloneMenusTest, ModeCellsAndTheProgressOfARunningRow)
{
    ISynchron* clone = cloneProject(QStringLiteral("Disk"));
    controller->eventProjectPropertyChanged(4);
    EXPECT_EQ(controller->modeMatrix(), (ISynchronModeMatrix{1, false, true}));
    ICommon::setCurrentFunctionKit(4);
    container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    controller->eventProjectPropertyChanged(4);
    EXPECT_EQ(controller->modeMatrix(), (ISynchronModeMatrix{0, true, false}));
    ASSERT_FALSE(view.matrices.isEmpty());
    EXPECT_EQ(view.matrices.last(), controller->modeMatrix());

    // A row shows progress only while its project runs, not while it waits or is analysed.
    const struct {
        const char* what;
        bool inProcess;
        qint32 operation;
        double position;
        double shown;
    } rows[] = {
        {"idle", false, kSyncOperationIdle, 0, -1},
        {"waiting in the queue", true, kSyncOperationQueued, 30, -1},
        {"cloning", true, kSyncOperationClone, 42, 42},
        {"cloning, at the start", true, kSyncOperationClone, 0, 0},
        {"analysed", true, kSyncOperationAnalyze, 50, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        clone->setInProcessOperation(row.inProcess, row.operation);
        clone->setIndicatorPosition(row.position);
        EXPECT_DOUBLE_EQ(controller->rowData(0, kSyncTypeClone).progress, row.shown);
    }
    clone->setInProcessOperation(false, kSyncOperationIdle);
}

// "Create Disk Image..." of the destination menu, with the bundle's real disk-image tool (root only:
// loop devices).
class CreateDiskImageTest : public CloneMenusTest {
protected:
    class PanelView : public IDiskImageCreater::View {
    public:
        IDiskImageCreater* dialog = nullptr;
        QString answer; // the file the user confirms; none cancels
        QStringList panels;
        // What the panel's event loop lets happen while the user chooses.
        std::function<void()> whileOpen;
        int runPanel(const QString& folder, const QString& name, bool modal) override
        {
            panels << folder + QLatin1Char('|') + name + QLatin1Char('|') + (modal ? QLatin1String("modal") : QString());
            if (whileOpen)
                whileOpen();
            if (answer.isEmpty())
                return IDiskImageCreater::kResponseCancel;
            // The smallest size the dialog allows.
            dialog->selectTag(IDiskImageCreater::Control::DIMaxSizeType, IDiskImageCreater::dmstCustom);
            dialog->typeText(IDiskImageCreater::Control::DIMaxSizeCustomValue, QStringLiteral("1"));
            return dialog->panelValidateURL(answer) ? IDiskImageCreater::kResponseOk : IDiskImageCreater::kResponseCancel;
        }
        bool runReplaceAlert(const QString&, const QString&) override { return false; }
        void openSheet(IDiskImageCreater::Window) override {}
        int runModal(IDiskImageCreater::Window window) override
        {
            if (window == IDiskImageCreater::Window::CreationSheet)
                dialog->creationWindowButton();
            return 0;
        }
        void stopModal(IDiskImageCreater::Window, int) override {}
        void closeWindow(IDiskImageCreater::Window) override {}
        void focus(IDiskImageCreater::Control) override {}
        void beep() override {}
        bool openFolder(const QString&) override { return true; }
    };

    void SetUp() override
    {
        CloneMenusTest::SetUp();
        if (::testing::Test::IsSkipped())
            return;
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop devices)";
        tool = std::make_unique<ditest::RealToolFixture>();
        ASSERT_TRUE(tool->isValid());
        ASSERT_TRUE(QFileInfo(ditest::bundleToolPath()).isExecutable());
        // The folder the image goes to is a volume of the table.
        addVolume(QStringLiteral("Images"), tool->work(), QStringLiteral("IMAGES-UUID"));
        auto owned = std::make_unique<PanelView>();
        panel = owned.get();
        creater = std::make_unique<IDiskImageCreater>(std::move(owned));
        panel->dialog = creater.get();
        controller->setDiskImageCreater(creater.get());
    }
    void TearDown() override
    {
        controller.reset();
        creater.reset();
        tool.reset();
        CloneMenusTest::TearDown();
    }

    std::unique_ptr<ditest::RealToolFixture> tool;
    std::unique_ptr<IDiskImageCreater> creater;
    PanelView* panel = nullptr;
};

TEST_F(CreateDiskImageTest, TheNewImageBecomesTheDestinationAndTheMenuSelectsIt)
{
    volume(QStringLiteral("Work"));
    ISynchron* p = cloneProject(QStringLiteral("Disk"));
    p->setSecondLocation(locationOf(QStringLiteral("Work")));
    controller->eventProjectPropertyChanged(4);

    // Cancelled: nothing is made, the destination stays.
    controller->actChooseDestinationDisk(kTagCreate);
    ASSERT_EQ(panel->panels.size(), 1);
    EXPECT_TRUE(panel->panels.first().endsWith(QStringLiteral("|Untitled|modal")));
    EXPECT_EQ(p->secondLocation()->getDisplayName(), QStringLiteral("Work"));

    panel->answer = tool->path(QStringLiteral("CloneTarget"));
    controller->actChooseDestinationDisk(kTagCreate);
    const QString bundle = tool->path(QStringLiteral("CloneTarget.sparsebundle"));
    EXPECT_TRUE(QFileInfo(bundle).isDir());
    ASSERT_TRUE(p->secondLocation());
    EXPECT_TRUE(p->secondLocation()->isBDI());
    EXPECT_EQ(p->secondLocation()->getFullPath(), bundle);
    // The menu offers the project's own image and shows it chosen.
    EXPECT_EQ(controller->selectedDiskTag(false), kTagOwnImage);
    bool listed = false;
    for (const ISynchronDiskMenuItem& item : controller->diskMenu(false))
        listed = listed || item.tag == kTagOwnImage;
    EXPECT_TRUE(listed);
    // The destination's recent folder is where the image went; the list keeps the choice.
    EXPECT_EQ(IPathUtil::shared().recentFolder(3), tool->work());
    ASSERT_TRUE(QFileInfo::exists(clonesFile()));
    // The controller goes with the container it works on, as at the program's end, before the list is read anew.
    controller.reset();
    makeContainer();
    ASSERT_EQ(container->countOfSynchronsByType(kSyncTypeClone), 1);
    EXPECT_EQ(container->synchronByIndexType(0, kSyncTypeClone)->secondLocation()->getFullPath(), bundle);
}

// The creator's panel waits for the user while the schedule's tick goes on: a clone queued meanwhile
// keeps its destination (the new image stays where it was made, and the user is told); a clone no
// longer current gets nothing.
TEST_F(CreateDiskImageTest, AnImageMadeAfterTheCloneWasQueuedOrLeftIsNotTaken)
{
    volume(QStringLiteral("Work"));
    ISynchron* p = cloneProject(QStringLiteral("Disk"));
    ISynchron* other = cloneProject(QStringLiteral("Other"));
    p->setSecondLocation(locationOf(QStringLiteral("Work")));
    container->setCurrentSynchronByIndexType(0, kSyncTypeClone);
    controller->eventProjectPropertyChanged(4);

    // Queued as the schedule's tick queues it.
    panel->answer = tool->path(QStringLiteral("Queued"));
    panel->whileOpen = [this, p] { container->addSynchronToProcessingList(p); };
    controller->actChooseDestinationDisk(kTagCreate);
    EXPECT_TRUE(QFileInfo(tool->path(QStringLiteral("Queued.sparsebundle"))).isDir());
    EXPECT_TRUE(p->isInProcess());
    EXPECT_EQ(p->secondLocation()->getDisplayName(), QStringLiteral("Work"));
    ASSERT_EQ(view.alerts.size(), 1);
    EXPECT_TRUE(view.alerts.first().startsWith(QStringLiteral("The disk was not changed|Project \"Disk\" started while "
                                                              "the disk image was being created")))
        << view.alerts.first().toStdString();
    container->stopProcessAnyProjects();

    // Another clone selected meanwhile: neither takes the image.
    panel->answer = tool->path(QStringLiteral("Left"));
    panel->whileOpen = [this] { container->setCurrentSynchronByIndexType(1, kSyncTypeClone); };
    container->setCurrentSynchronByIndexType(0, kSyncTypeClone);
    const ILocationPtr otherBefore = other->secondLocation();
    controller->actChooseDestinationDisk(kTagCreate);
    EXPECT_EQ(p->secondLocation()->getDisplayName(), QStringLiteral("Work"));
    EXPECT_EQ(other->secondLocation(), otherBefore);
    EXPECT_EQ(view.alerts.size(), 1);
}

} // namespace
