// The top strip of the synchronisation pane: folders dropped on either half, refused drops, the
// direction menu, the geometry of its boxes, and a picture of it.
#include "../SynchronTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "IIconUtil.h"
#include "IQVSynchronizerTopPanel.h"
#include "PXBigButton.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Builds a project in a temporary folder registered as a volume, gives it to a real panel 600
// points wide, and drives that panel with drops, menu actions and mouse events. Results are read
// back from the panel's getters, the project behind it and the signals the panel sends. The order
// in SetUp matters: the bundle comes before the panel, and the project before setProject, which a
// test may call again to swap it. Drops have two steps: acceptedFolder tells whether dragged data
// would be taken, and dropFolder stores the folder on the side where its x falls.
class TopPanelTest : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        widgettest::useBuildBundle();
        ASSERT_TRUE(m_dir.isValid());
        makeContainer();
        QDir().mkpath(dir(QStringLiteral("data")));
        addVolume(QStringLiteral("Data"), dir(QStringLiteral("data")), QStringLiteral("DATA-UUID"));
        QDir().mkpath(dir(QStringLiteral("data/Photos")));
        ASSERT_TRUE(testsupport::writeFile(dir(QStringLiteral("data/file.txt")), "x"));
        project = container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
        // Made after the bundle is known: the panel's pictures come from it.
        holder = std::make_unique<IQVSynchronizerTopPanel>();
        holder->resize(600, 32);
        holder->setProject(project);
    }
    void TearDown() override
    {
        // The panel was given a pointer to the project, so it goes first; left to the fixture's
        // destructor, it would outlive what the base TearDown clears.
        holder.reset();
        SynchronFixture::TearDown();
    }
    QString dir(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // The caller owns the data. drag(...).get() may be passed straight into a call, as the
    // temporary lives until the full expression ends, but the pointer must not be kept.
    static std::unique_ptr<QMimeData> drag(const QString& path)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(path)});
        return data;
    }

    QTemporaryDir m_dir;
    ISynchron* project = nullptr;
    std::unique_ptr<IQVSynchronizerTopPanel> holder;
    IQVSynchronizerTopPanel& panel() { return *holder; }
};

TEST_F(TopPanelTest, DroppedFoldersGoToTheSideOfTheDrop)
{
    QSignalSpy changed(&panel(), &IQVSynchronizerTopPanel::projectPropertyChanged);
    const QString photos = dir(QStringLiteral("data/Photos"));
    // Each row: where the drop lands, and which side takes it.
    const struct {
        int x;
        bool second;
    } cases[] = {{10, false}, {299, false}, {300, true}, {590, true}};
    // At a width of 600 the halves meet at 300: x = 299 still fills the first folder, x = 300
    // already the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Two rows in a row fill the same side, so without this the project check could pass on
        // the folder left by the row before.
        project->setFirstFolder(QString());
        project->setSecondFolder(QString());
        EXPECT_EQ(panel().acceptedFolder(drag(photos).get()), photos);
        ASSERT_TRUE(panel().dropFolder(photos, c.x));
        EXPECT_EQ(c.second ? panel().secondFolder() : panel().firstFolder(), photos);
        EXPECT_EQ(c.second ? project->secondFolder() : project->firstFolder(), photos);
        EXPECT_TRUE(c.second ? panel().isSecondFolderActive() : panel().isFirstFolderActive());
    }
    // One signal for each of the four drops: emptying the folders on the project and asking
    // acceptedFolder add none.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(changed.first().first().toInt(), 7);
}

TEST_F(TopPanelTest, DropsThatAreRefused)
{
    // A file is no folder; a missing path neither.
    EXPECT_TRUE(panel().acceptedFolder(drag(dir(QStringLiteral("data/file.txt"))).get()).isEmpty());
    EXPECT_TRUE(panel().acceptedFolder(drag(dir(QStringLiteral("data/missing"))).get()).isEmpty());
    // With a clone project current every drop is refused.
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
    panel().setProject(clone);
    EXPECT_TRUE(panel().acceptedFolder(drag(dir(QStringLiteral("data/Photos"))).get()).isEmpty());
    // dropFolder has to refuse by itself, even when called without heeding acceptedFolder, and
    // must leave the clone's folder empty.
    EXPECT_FALSE(panel().dropFolder(dir(QStringLiteral("data/Photos")), 10));
    EXPECT_TRUE(clone->firstFolder().isEmpty());
    panel().setProject(nullptr);
    EXPECT_TRUE(panel().acceptedFolder(drag(dir(QStringLiteral("data/Photos"))).get()).isEmpty());
}

TEST_F(TopPanelTest, TheDirectionMenu)
{
    QSignalSpy chosen(&panel(), &IQVSynchronizerTopPanel::directionChosen);
    // An action's place in the menu is its direction value: triggering items[2] gives direction 2.
    const QList<QAction*> items = panel().directionMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->isChecked());
    // The direction shown already: nothing changes and nothing is sent.
    items[0]->trigger();
    EXPECT_EQ(chosen.count(), 0);
    // Triggering a checkable action can flip its tick off, so the tick is checked again as well as
    // the signal count.
    EXPECT_TRUE(items[0]->isChecked());
    items[2]->trigger();
    EXPECT_EQ(panel().direction(), 2);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toLongLong(), 2);
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    // Set by the pane: the tick follows, nothing is sent.
    panel().setDirection(1);
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[2]->isChecked());
    EXPECT_EQ(chosen.count(), 1);
    panel().setDirectionChangeEnabled(false);
    EXPECT_FALSE(panel().directionButton()->isEnabled());
}

// A left click on a box chooses its folder; a right click opens the box's menu and chooses nothing.
TEST_F(TopPanelTest, ARightClickOnABoxOpensItsMenuNotTheChooser)
{
    panel().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel()));
    QSignalSpy chooseFirst(&panel(), &IQVSynchronizerTopPanel::chooseFirstFolder);
    QSignalSpy chooseSecond(&panel(), &IQVSynchronizerTopPanel::chooseSecondFolder);
    QSignalSpy menu(&panel(), &IQVSynchronizerTopPanel::folderMenuRequested);
    for (const QPoint at : {panel().leftHitArea().center(), panel().rightHitArea().center()}) {
        QTest::mousePress(&panel(), Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent context(QContextMenuEvent::Mouse, at, panel().mapToGlobal(at));
        // The context menu event is sent by hand between press and release, once per box, which
        // gives the two menu requests expected below.
        QApplication::sendEvent(&panel(), &context);
        QTest::mouseRelease(&panel(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mousePress(&panel(), Qt::MiddleButton, Qt::NoModifier, at);
        QTest::mouseRelease(&panel(), Qt::MiddleButton, Qt::NoModifier, at);
    }
    EXPECT_EQ(chooseFirst.count(), 0);
    EXPECT_EQ(chooseSecond.count(), 0);
    ASSERT_EQ(menu.count(), 2);
    EXPECT_EQ(menu.at(0).at(0).toInt(), 1);
    EXPECT_EQ(menu.at(1).at(0).toInt(), 2);
    // The same points now get left clicks, which shows that the zero counts above did not come
    // from missing the boxes.
    QTest::mouseClick(&panel(), Qt::LeftButton, Qt::NoModifier, panel().leftHitArea().center());
    QTest::mouseClick(&panel(), Qt::LeftButton, Qt::NoModifier, panel().rightHitArea().center());
    EXPECT_EQ(chooseFirst.count(), 1);
    EXPECT_EQ(chooseSecond.count(), 1);
}

TEST_F(TopPanelTest, GeometryOfTheBoxes)
{
    // A panel 200 points wide: 69 points a side, the centre strip from x = 75.
    EXPECT_EQ(IQVSynchronizerTopPanel::boxWidth(200, 0) + 3, 69);
    EXPECT_EQ(IQVSynchronizerTopPanel::centreStripX(200), 75);
    panel().resize(200, 32);
    // Grabbing lays out and paints the panel although it is not shown, so the areas read next
    // belong to a width of 200, not the 600 from SetUp.
    panel().grab();
    EXPECT_EQ(panel().leftHitArea().left(), 0);
    // That is 61 points past the start of the centre strip at 75, with 64 points left to the
    // panel's edge.
    EXPECT_EQ(panel().rightHitArea().left(), 136);
}

TEST_F(TopPanelTest, Screenshot)
{
    // The direction pictures and the strip's pieces come from the bundle.
    for (int index = 14; index <= 19; ++index)
        EXPECT_FALSE(IIconUtil::shared()->icon(index, 0).isNull()) << index;
    panel().setFirstFolder(dir(QStringLiteral("data/Photos")));
    // No volume added by the fixture holds this path, so after verifyFolders the second box is
    // expected to be inactive, and the picture shows it beside a folder that exists.
    panel().setSecondFolder(QStringLiteral("/media/user/Backup/Photos"));
    panel().verifyFolders();
    panel().setDirection(2);
    EXPECT_FALSE(panel().isSecondFolderActive());
    panel().resize(640, 34);
    EXPECT_FALSE(widgettest::grab(&panel(), QStringLiteral("sync-top-panel")).isNull());
    panel().setFirstFolder(QString());
    panel().setSecondFolder(QString());
    EXPECT_FALSE(widgettest::grab(&panel(), QStringLiteral("sync-top-panel-empty")).isNull());
}

} // namespace
