// The project list: the hint of an empty list, the run-state column (wheel, waiting and scheduled
// icons), the colour strip, the double-click commands, right-click selection and the colour submenu;
// and the wheels, all turned by one shared timer.
#include "IColorUtil.h"
#include "IQV3ProjectCell.h"
#include "IQV3ProjectListView.h"
#include "QV3ProcessIndicator.h"

#include "WidgetTestSupport.h"

#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One project as the delegate's callback will present it. An invalid `colour` means the row has
// none. The flags are not exclusive: a queued project has `inProcess` set too.
struct Row {
    QString name;
    QString status;
    QColor colour;
    bool inProcess, inQueue, scheduled;
};

// The model supplies the row count, but what the cell draws comes from `rows` and `wheels`, looked
// up by row number in the callback. Both must therefore cover every model row by the time the
// table paints.
class ProjectList : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgettest::useBuildBundle();
        table = std::make_unique<IQV3ProjectListView>();
        table->resize(360, 300);
        // The table is the cell's parent and so deletes it; `setItemDelegate` takes no ownership.
        cell = new IQV3ProjectCell(table.get());
        table->setItemDelegate(cell);
        table->setModel(&model);
        model.setColumnCount(3);
        // Runs for the cell about to be shown and sets the mode from the column: 0 for the colour
        // strip, 1 for name and status, 2 for the run state. One cell object serves all rows, so
        // each value a mode uses is set again for each index.
        cell->setWillDisplayCell([this](IQV3ProjectCell* c, const QModelIndex& index) {
            const Row& row = rows[size_t(index.row())];
            switch (index.column()) {
            case 0:
                c->setMode(0);
                c->setColor(row.colour);
                break;
            case 2:
                c->setMode(2);
                c->setWiel(wheels[size_t(index.row())]);
                c->setInProcess(row.inProcess);
                c->setInQueue(row.inQueue);
                c->setScheduled(row.scheduled);
                break;
            default:
                c->setMode(1);
                c->setStringValue(row.name);
                c->setStatusString(row.status);
                c->setDrawsBackground(true);
            }
        });
    }

    // Replaces the list. `rows` is filled before the model grows, so a callback never finds a
    // model row without its data. Wheels are added only where missing and are reused by later
    // lists.
    void setRows(std::vector<Row> list)
    {
        rows = std::move(list);
        model.setRowCount(int(rows.size()));
        for (int r = 0; r < int(rows.size()); ++r) {
            model.setItem(r, 1, new QStandardItem(rows[size_t(r)].name));
            if (size_t(r) >= wheels.size())
                wheels.push_back(new QV3ProcessIndicator(table.get()));
        }
        // 8 + 260 + 40 = 308 fits the table's 360 pixels, so all three columns are in view and the
        // run-state column starts at x = 268.
        table->setColumnWidth(0, 8);
        table->setColumnWidth(1, 260);
        table->setColumnWidth(2, 40);
    }

    // Gives the painted viewport, so the tests' coordinates count from the viewport's corner.
    QImage show(const QString& name)
    {
        table->show();
        // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns an image.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
        // Paints at once, so the callback has run and the wheels are placed before the picture is
        // taken.
        table->repaint();
        return widgettest::grab(table->viewport(), name);
    }

    // Declared before `table` so that it is destroyed after it and the view never outlives its
    // model.
    QStandardItemModel model;
    std::unique_ptr<IQV3ProjectListView> table;
    IQV3ProjectCell* cell = nullptr;
    std::vector<Row> rows;
    // Borrowed pointers: the wheels belong to their Qt parent, first the table and, once shown,
    // its viewport.
    std::vector<QV3ProcessIndicator*> wheels;
};

TEST_F(ProjectList, AnEmptyListShowsTheHintNearTheMiddleAndOneProjectHidesIt)
{
    const QImage empty = show(QStringLiteral("ProjectListEmpty"));
    const QColor background = IColorUtil::colorForTarget(1);
    const int h = empty.height();
    // In a viewport 300 high the band runs from y = 95 to 155, so the hint is expected mostly
    // above the middle.
    const QRect hintBand(10, h / 2 - 55, empty.width() - 20, 60);
    EXPECT_GT(widgettest::pixelsDifferentFrom(empty, hintBand, background), 100);
    // Nothing is written in the top rows' place or at the bottom.
    EXPECT_EQ(widgettest::pixelsDifferentFrom(empty, QRect(0, 0, empty.width(), 30), background), 0);

    setRows({{QStringLiteral("Documents"), QStringLiteral("Never done"), QColor(), false, false, false}});
    const QImage one = show(QStringLiteral("ProjectListOne"));
    // The row ends at y = 56. This band, y = 120 to 180, lies below it and overlaps the place
    // where the hint was.
    EXPECT_EQ(widgettest::pixelsDifferentFrom(one, QRect(10, 120, one.width() - 20, 60), background), 0);
    // The row carries its name and status.
    EXPECT_GT(widgettest::pixelsDifferentFrom(one, QRect(14, 0, 200, 56), background), 50);
}

TEST_F(ProjectList, RunStateColumnShowsTheWheelOrAnIcon)
{
    setRows({{QStringLiteral("Running"), QStringLiteral("Backing up"), QColor(242, 72, 74), true, false, false},
             {QStringLiteral("Queued"), QStringLiteral("Waiting"), QColor(), true, true, false},
             {QStringLiteral("Scheduled"), QStringLiteral("Next: tomorrow"), QColor(84, 168, 255), false, false, true},
             {QStringLiteral("Idle"), QStringLiteral("Never done"), QColor(), false, false, false}});
    const QImage image = show(QStringLiteral("ProjectListStates"));
    EXPECT_TRUE(wheels[0]->isVisible());
    // The queued row is in process as well, yet its wheel stays hidden: waiting takes precedence
    // over running.
    EXPECT_FALSE(wheels[1]->isVisible());
    EXPECT_FALSE(wheels[2]->isVisible());
    EXPECT_FALSE(wheels[3]->isVisible());
    // `setRows` made the wheel a child of the table. Under the viewport its position is in the
    // same coordinates as the cells.
    EXPECT_EQ(wheels[0]->parentWidget(), table->viewport());
    const int stateX = table->columnViewportPosition(2);
    EXPECT_EQ(wheels[0]->pos(), QPoint(stateX, -1 + 19));

    const QColor background = IColorUtil::colorForTarget(1);
    // Rows are 56 pixels high, so the sampled squares start at y = 18, 74, 130 and 186; the first
    // matches the wheel's position checked above.
    const auto stateColumn = [&](int row) { return QRect(stateX, row * 56 + 18, 20, 20); };
    EXPECT_GT(widgettest::pixelsDifferentFrom(image, stateColumn(0), background), 10); // wheel
    EXPECT_GT(widgettest::pixelsDifferentFrom(image, stateColumn(1), background), 10); // waiting
    EXPECT_GT(widgettest::pixelsDifferentFrom(image, stateColumn(2), background), 10); // scheduled
    EXPECT_EQ(widgettest::pixelsDifferentFrom(image, stateColumn(3), background), 0);  // nothing
    // The colour strip, and the window colour where a row has no colour.
    EXPECT_EQ(image.pixelColor(3, 20), QColor(242, 72, 74));
    EXPECT_EQ(image.pixelColor(3, 56 + 20), QApplication::palette().color(QPalette::Window));
}

TEST_F(ProjectList, OneSharedTimerTurnsEveryVisibleWheel)
{
    QWidget host;
    host.resize(100, 40);
    auto* a = new QV3ProcessIndicator(&host);
    auto* b = new QV3ProcessIndicator(&host);
    b->move(20, 0);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The count is shared by all wheels in the process. This test never calls `setRows`, so only
    // `a` and `b` can add to it, and showing their host alone does not start them.
    EXPECT_EQ(QV3ProcessIndicator::spinningCount(), 0);
    a->show();
    b->show();
    EXPECT_EQ(QV3ProcessIndicator::spinningCount(), 2);
    EXPECT_TRUE(QV3ProcessIndicator::sharedTimerActive());
    const int before = QV3ProcessIndicator::currentStep();
    // The 30 seconds are only an upper limit; the wait ends as soon as the step changes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QV3ProcessIndicator::currentStep() != before; }, 30000));
    const QImage first = widgettest::grab(&host, QStringLiteral("Wheels"));
    EXPECT_GT(widgettest::pixelsDifferentFrom(first, QRect(0, 0, 17, 17), first.pixelColor(30, 30)), 10);
    // Read again after the first picture, so the second one is taken at least one step later.
    const int step = QV3ProcessIndicator::currentStep();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QV3ProcessIndicator::currentStep() != step; }, 30000));
    const QImage second = host.grab().toImage();
    EXPECT_NE(first.copy(0, 0, 17, 17), second.copy(0, 0, 17, 17)) << "the wheel turns";

    // Hiding and `stopAnimation` each take a wheel out of the count, and the timer stops once the
    // last is gone.
    a->hide();
    EXPECT_EQ(QV3ProcessIndicator::spinningCount(), 1);
    b->stopAnimation();
    EXPECT_EQ(QV3ProcessIndicator::spinningCount(), 0);
    EXPECT_FALSE(QV3ProcessIndicator::sharedTimerActive());
}

TEST_F(ProjectList, DoubleClickOnARowOpensPropertiesAndOnEmptySpaceAddsAProject)
{
    setRows({{QStringLiteral("One"), QString(), QColor(), false, false, false}});
    show(QStringLiteral("ProjectListClicks"));
    QSignalSpy properties(table.get(), &IQV3ProjectListView::actShowProjectProperties);
    QSignalSpy add(table.get(), &IQV3ProjectListView::actAddProject);
    // y = 20 falls in the only row, which is 56 high; y = 200 is below it. Each signal counting
    // exactly one shows that neither click sets off the other's command.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(properties.count(), 1);
    EXPECT_EQ(add.count(), 1);
    EXPECT_TRUE(table->isLastClickMuvable());
}

TEST_F(ProjectList, RightClickSelectsTheRowAloneAndTheColourSubmenuIsAddedOnce)
{
    setRows({{QStringLiteral("A"), QString(), QColor(), false, false, false},
             {QStringLiteral("B"), QString(), QColor(), false, false, false}});
    show(QStringLiteral("ProjectListMenu"));
    QMenu menu;
    menu.addAction(QStringLiteral("Properties"));
    table->setMenu(&menu);
    table->upgradeMenu();
    // Called a second time on purpose: the menu must still hold just its own action and the colour
    // item, which is put first.
    table->upgradeMenu();
    ASSERT_EQ(menu.actions().size(), 2);
    QAction* colourItem = menu.actions().first();
    EXPECT_EQ(colourItem->text(), QStringLiteral("Color label"));
    EXPECT_EQ(colourItem->data().toInt(), 754);
    const QList<QAction*> colours = colourItem->menu()->actions();
    ASSERT_EQ(colours.size(), 9);
    EXPECT_EQ(colours[5]->text(), QStringLiteral("Blue"));
    // (8, 6) is the middle of the 16 × 13 icon, away from any edge.
    EXPECT_EQ(colours[5]->icon().pixmap(16, 13).toImage().pixelColor(8, 6), QColor(84, 168, 255));
    QSignalSpy chosen(table.get(), &IQV3ProjectListView::menuColorLabelSelect);
    // The signal carries the colour's position in the submenu, so the last of the nine gives 8.
    colours[8]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toInt(), 8);

    // Row 0 is selected first so that the right click has a selection to replace; y = 56 + 20 = 76
    // falls in row 1.
    table->selectRow(0);
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, QPoint(100, 56 + 20));
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, QPoint(100, 56 + 20));
    const auto selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 1);
}

TEST(ProjectCell, EditingNeverStartsInTheRunStateColumn)
{
    IQV3ProjectCell cell;
    // The callback answers mode 2 for any index, so the model's only cell counts as run state
    // although its column is 0.
    cell.setWillDisplayCell([](IQV3ProjectCell* c, const QModelIndex&) { c->setMode(2); });
    QWidget parent;
    QStandardItemModel model(1, 1);
    EXPECT_EQ(cell.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)), nullptr);
    // The left edge moves in by 6 and the width shrinks by the same 6, so the right edge stays at
    // 210. The top moves down by 7 and the height becomes 21.
    EXPECT_EQ(IQV3ProjectCell::editFrame(QRect(10, 20, 200, 56)), QRect(16, 27, 194, 21));
    // The pixel positions in the tests above rely on this row height.
    EXPECT_EQ(cell.sizeHint(QStyleOptionViewItem(), model.index(0, 0)).height(), 56);
}

} // namespace
