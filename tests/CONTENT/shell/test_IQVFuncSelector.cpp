/*
 * Checks the four-part selector that switches between Backup, Archive, Clone and Synchronize.
 * Static geometry functions turn a width and a position into columns, button areas and titles,
 * with columns counted from 0 and kits from 1. A click is turned into a kit, the controller may
 * veto the change, and only then do the button, the application-wide kit and the interface follow.
 * The fake controller writes its calls into one list, so the tests check their order as well as
 * their presence.
 */
#include "IQVFuncSelector.h"

#include "ICommon.h"

#include "TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Keeps the calls in the order they arrive. The indicator query leaves no entry, so it can be
// asked any number of times without upsetting the expected lists.
class RecordingController : public IQVFuncSelectorController {
public:
    bool funcSelectorNeedChangeFromIndexToIndex(int fromKit, int toKit) override
    {
        calls << QStringLiteral("need %1->%2").arg(fromKit).arg(toKit);
        return allowChange;
    }
    bool funcSelectorNeedShowIndicator(int kit) override { return kit == runningKit; }
    void changeCurrentFuncInterface3(int kit) override { calls << QStringLiteral("interface %1").arg(kit); }
    // Reads the application-wide kit at the moment of the call, so "changed 3" also proves that
    // the kit was already stored when the controller was told.
    void eventFunctionKitChanged() override { calls << QStringLiteral("changed %1").arg(ICommon::currentFunctionKit()); }

    QStringList calls;
    bool allowChange = true;
    int runningKit = 0;
};

class FuncSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current kit is global to the process. It is saved here and put back in TearDown,
        // because clicks in these tests change it.
        m_savedKit = ICommon::currentFunctionKit();
        selector.setController(&controller);
    }
    void TearDown() override { ICommon::setCurrentFunctionKit(m_savedKit); }

    RecordingController controller;
    IQVFuncSelector selector;
    int m_savedKit = 1;
};

} // namespace

TEST(FuncSelectorGeometry, FourColumnsOfAQuarterTheLastReachingTheEdge)
{
    const auto columns = IQVFuncSelector::columns(401);
    // A quarter of 401 is 100.25, and the inner edges come out whole at 100, 200 and 300. The last
    // column ends at the full width, so it takes the spare point.
    const int expected[4][2] = {{0, 100}, {100, 200}, {200, 300}, {300, 401}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(columns[i].left, expected[i][0]);
        EXPECT_EQ(columns[i].right, expected[i][1]);
    }
    // A column excludes its left edge and includes its right one: 100 still belongs to column 0
    // and 100.5 to column 1. For the same reason 0 lies in no column, and neither does a position
    // past 401.
    const struct {
        double x;
        int column;
    } clicks[] = {{0, -1}, {0.5, 0}, {100, 0}, {100.5, 1}, {300, 2}, {401, 3}, {401.5, -1}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.x);
        EXPECT_EQ(IQVFuncSelector::columnAt(click.x, 401), click.column);
    }
}

TEST(FuncSelectorGeometry, ButtonsOverTheBandAndWheelsInTheirCorners)
{
    // Buttons after the first start one point right of their column's edge.
    EXPECT_EQ(IQVFuncSelector::buttonRect(0, 400, 100), QRectF(0, 0, 100, 60));
    // Column 1 spans 100 to 200, so starting one point later leaves a width of 99. The height of
    // 60 is the total of 100 less the band of 40.
    EXPECT_EQ(IQVFuncSelector::buttonRect(1, 400, 100), QRectF(101, 0, 99, 60));
    EXPECT_EQ(IQVFuncSelector::bandRect(400, 100), QRectF(0, 60, 400, 40));
    // A wheel sits 3 below the top and 3 left of its button's right edge; 5 for the last button.
    EXPECT_EQ(IQVFuncSelector::wheelRect(2, 400, 100, 10), QRectF(287, 3, 10, 10));
    // Worked out from the right edge: 400 - 5 - 10 = 385 here, against 300 - 3 - 10 = 287 for the
    // button before it.
    EXPECT_EQ(IQVFuncSelector::wheelRect(3, 400, 100, 10), QRectF(385, 3, 10, 10));
    // Tool-tip areas cover the buttons only, each next one a point further along.
    EXPECT_EQ(IQVFuncSelector::trackingRect(0, 400, 100), QRectF(0, 0, 100, 60));
    // The third area starts at 2 * 100 + 2 = 202 and keeps the full width of 100, unlike the
    // button, which gives up a point.
    EXPECT_EQ(IQVFuncSelector::trackingRect(2, 400, 100), QRectF(202, 0, 100, 60));
}

TEST(FuncSelectorGeometry, TitlesAndToolTips)
{
    EXPECT_EQ(IQVFuncSelector::titleForKit(1), QStringLiteral("Backup"));
    EXPECT_EQ(IQVFuncSelector::titleForKit(2), QStringLiteral("Archive"));
    EXPECT_EQ(IQVFuncSelector::titleForKit(3), QStringLiteral("Clone"));
    EXPECT_EQ(IQVFuncSelector::titleForKit(4), QStringLiteral("Synchronize"));
    // A kit outside 1 to 4 falls back to the Backup title, whereas a column outside 0 to 3 has no
    // tool tip.
    EXPECT_EQ(IQVFuncSelector::titleForKit(0), QStringLiteral("Backup"));
    EXPECT_EQ(IQVFuncSelector::toolTipForColumn(0), QStringLiteral("Backup view"));
    EXPECT_EQ(IQVFuncSelector::toolTipForColumn(3), QStringLiteral("Synchronize view"));
    EXPECT_TRUE(IQVFuncSelector::toolTipForColumn(4).isEmpty());
    EXPECT_TRUE(IQVFuncSelector::toolTipForColumn(-1).isEmpty());
}

TEST_F(FuncSelectorTest, AClickOnAnotherKitAsksThenSwitches)
{
    selector.setCurrentButton(1);
    // Setting the button already records an interface call, so the list is emptied to leave just
    // what the click causes.
    controller.calls.clear();

    // At width 400, position 250 falls in column 2, which is kit 3.
    EXPECT_TRUE(selector.mouseDown(250, 400));
    EXPECT_EQ(selector.currentButton(), 3);
    EXPECT_EQ(ICommon::currentFunctionKit(), 3);
    EXPECT_EQ(controller.calls, QStringList({"need 1->3", "interface 3", "changed 3"}));
}

TEST_F(FuncSelectorTest, AClickOnTheShownKitAsksNothing)
{
    selector.setCurrentButton(2);
    controller.calls.clear();
    EXPECT_FALSE(selector.mouseDown(150, 400));
    // A position left of the selector belongs to no column and is turned down before the
    // controller is asked.
    EXPECT_FALSE(selector.mouseDown(-3, 400));
    EXPECT_TRUE(controller.calls.isEmpty());
}

TEST_F(FuncSelectorTest, AVetoKeepsEverything)
{
    ICommon::setCurrentFunctionKit(1);
    selector.setCurrentButton(1);
    controller.calls.clear();
    controller.allowChange = false;
    EXPECT_FALSE(selector.mouseDown(390, 400));
    EXPECT_EQ(selector.currentButton(), 1);
    EXPECT_EQ(ICommon::currentFunctionKit(), 1);
    // The question is the sole entry: after a refusal no interface is built and no change is
    // announced.
    EXPECT_EQ(controller.calls, QStringList({"need 1->4"}));
}

TEST_F(FuncSelectorTest, ClickToButtonRunsEvenForTheShownKit)
{
    const struct {
        int index;
        // The index counts from 0 and the kit is one higher. An index outside 0 to 3, such as 4 or
        // -1, leads to kit 1.
        int kit;
    } cases[] = {{1, 2}, {2, 3}, {3, 4}, {0, 1}, {4, 1}, {-1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        selector.setCurrentButton(c.kit);
        controller.calls.clear();
        selector.clickToButton(c.index);
        EXPECT_EQ(selector.currentButton(), c.kit);
        // The kit already shows: the controller is still asked and told, the interface not rebuilt.
        EXPECT_EQ(controller.calls, QStringList({QStringLiteral("need %1->%1").arg(c.kit),
                                                 QStringLiteral("changed %1").arg(c.kit)}));
    }
}

TEST_F(FuncSelectorTest, TheSameKitTwiceBuildsItsInterfaceOnce)
{
    selector.setCurrentButton(4);
    selector.setCurrentButton(4);
    EXPECT_EQ(controller.calls, QStringList({"interface 4"}));
    // A null controller is ignored.
    selector.setController(nullptr);
    EXPECT_EQ(selector.controller(), &controller);
}

TEST(FuncSelector, TakesTheApplicationsKitWhenFirstDrawn)
{
    IQVFuncSelector selector;
    // Until a kit is set the button is 0, which the band shows with the fallback title.
    EXPECT_EQ(selector.currentButton(), 0);
    EXPECT_EQ(selector.bandTitle(), QStringLiteral("Backup"));
    selector.takeKitForDrawing(3);
    EXPECT_EQ(selector.currentButton(), 3);
    EXPECT_EQ(selector.bandTitle(), QStringLiteral("Clone"));
    // A kit is taken for drawing just while none is set, so this second call leaves 3 in place.
    selector.takeKitForDrawing(2);
    EXPECT_EQ(selector.currentButton(), 3);
}
