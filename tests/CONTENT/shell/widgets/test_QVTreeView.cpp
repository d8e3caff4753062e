// The tree view of every tree window: "*" opens the current row and every folder below it and
// nothing else, tells each folder opened once (never a file), and leaves the current row where it
// is (the key is no search); "+" and "-" open and close the current row alone.
#include "QVTreeView.h"

#include "WidgetTestSupport.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A model whose files say they never have rows, as the program's tree models do.
class FilesNeverHaveRows : public QStandardItemModel {
public:
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QStandardItemModel::flags(index);
        if (index.isValid() && !index.data(Qt::UserRole).toBool())
            flags |= Qt::ItemNeverHasChildren;
        return flags;
    }
};

QStandardItem* folder(const QString& name)
{
    auto* item = new QStandardItem(name);
    item->setData(true, Qt::UserRole);
    return item;
}

QStandardItem* file(const QString& name)
{
    return new QStandardItem(name);
}

// "a" holds the folders "a1" (with "a11" and a file in each) and "a2" (a file), and files; "b" holds
// a folder; "*note" is a file whose name a search for "*" finds.
class TreeViewKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardItem* a = folder(QStringLiteral("a"));
        QStandardItem* a1 = folder(QStringLiteral("a1"));
        QStandardItem* a11 = folder(QStringLiteral("a11"));
        a11->appendRow(file(QStringLiteral("deep.txt")));
        a1->appendRow(a11);
        a1->appendRow(file(QStringLiteral("one.txt")));
        a->appendRow(a1);
        QStandardItem* a2 = folder(QStringLiteral("a2"));
        a2->appendRow(file(QStringLiteral("two.txt")));
        a->appendRow(a2);
        for (int i = 0; i < 5; ++i)
            a->appendRow(file(QStringLiteral("f%1").arg(i)));
        QStandardItem* b = folder(QStringLiteral("b"));
        QStandardItem* b1 = folder(QStringLiteral("b1"));
        b1->appendRow(file(QStringLiteral("x")));
        b->appendRow(b1);
        model.appendRow(a);
        model.appendRow(b);
        model.appendRow(file(QStringLiteral("*note")));
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QModelIndex at(std::initializer_list<int> rows) const
    {
        QModelIndex index;
        for (int row : rows)
            index = model.index(row, 0, index);
        return index;
    }

    FilesNeverHaveRows model;
    QVTreeView view;
};

TEST_F(TreeViewKeys, StarOpensTheWholeBranchOfTheCurrentRowAndNothingElse)
{
    QSignalSpy opened(&view, &QTreeView::expanded);
    view.setCurrentIndex(at({0}));
    QTest::keyClick(&view, Qt::Key_Asterisk);

    for (const QModelIndex& index : {at({0}), at({0, 0}), at({0, 0, 0}), at({0, 1})})
        EXPECT_TRUE(view.isExpanded(index)) << index.data().toString().toStdString();
    // The folders of the branch are told once each, the files never (nor marked open).
    EXPECT_EQ(opened.size(), 4);
    for (const QModelIndex& index : {at({0, 0, 1}), at({0, 0, 0, 0}), at({0, 2})})
        EXPECT_FALSE(view.isExpanded(index)) << index.data().toString().toStdString();
    // The next top row is left as it was; the key searched for nothing.
    EXPECT_FALSE(view.isExpanded(at({1})));
    EXPECT_FALSE(view.isExpanded(at({1, 0})));
    EXPECT_EQ(view.currentIndex(), at({0}));
    // What opened is drawn: the deepest file is a row of the view, and files show no expander.
    EXPECT_TRUE(view.visualRect(at({0, 0, 0, 0})).isValid());
    widgettest::grab(&view, QStringLiteral("tree-view-star"));

    // Again on a row already open: nothing is told twice.
    QTest::keyClick(&view, Qt::Key_Asterisk);
    EXPECT_EQ(opened.size(), 4);
}

TEST_F(TreeViewKeys, StarOnARowBelowOpensItsBranchOnly)
{
    view.expand(at({0}));
    view.setCurrentIndex(at({0, 0}));
    QTest::keyClick(&view, Qt::Key_Asterisk);
    EXPECT_TRUE(view.isExpanded(at({0, 0})));
    EXPECT_TRUE(view.isExpanded(at({0, 0, 0})));
    EXPECT_FALSE(view.isExpanded(at({0, 1})));
    // On a file nothing opens.
    view.setCurrentIndex(at({2}));
    QTest::keyClick(&view, Qt::Key_Asterisk);
    EXPECT_FALSE(view.isExpanded(at({2})));
    EXPECT_EQ(view.currentIndex(), at({2}));
}

// Above many open rows the branch opens all the same (under one layout of every row).
TEST_F(TreeViewKeys, StarOpensTheBranchOfARowAboveManyOpenRows)
{
    QStandardItem* many = folder(QStringLiteral("many"));
    for (int i = 0; i < 5000; ++i)
        many->appendRow(file(QStringLiteral("m%1").arg(i)));
    model.appendRow(many);
    view.expand(at({3}));
    view.setCurrentIndex(at({0}));
    QTest::keyClick(&view, Qt::Key_Asterisk);
    for (const QModelIndex& index : {at({0}), at({0, 0}), at({0, 0, 0}), at({0, 1})})
        EXPECT_TRUE(view.isExpanded(index)) << index.data().toString().toStdString();
    EXPECT_FALSE(view.isExpanded(at({1})));
    EXPECT_TRUE(view.visualRect(at({0, 0, 0, 0})).isValid());
    EXPECT_EQ(view.indexBelow(at({0, 4 + 2})), at({1}));
}

TEST_F(TreeViewKeys, PlusAndMinusOpenAndCloseTheCurrentRowAlone)
{
    view.setCurrentIndex(at({1}));
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_TRUE(view.isExpanded(at({1})));
    EXPECT_FALSE(view.isExpanded(at({1, 0})));
    EXPECT_EQ(view.currentIndex(), at({1}));
    QTest::keyClick(&view, Qt::Key_Minus);
    EXPECT_FALSE(view.isExpanded(at({1})));
    EXPECT_EQ(view.currentIndex(), at({1}));
}

} // namespace

// A tree larger than what one "*" may open: it stops at the limit, between folders, and the window
// says so without waiting for an answer; the rows opened so far stay open.
TEST_F(TreeViewKeys, StarStopsAtItsRowLimitAndSaysSo)
{
    view.setBranchRowLimit(3);
    QSignalSpy stopped(&view, &QVTreeView::branchStopped);
    view.setCurrentIndex(at({0}));
    QTest::keyClick(&view, Qt::Key_Asterisk);
    ASSERT_EQ(stopped.count(), 1);
    // "a" (7 rows) opened, then nothing more.
    EXPECT_EQ(stopped.at(0).at(0).toLongLong(), 7);
    EXPECT_TRUE(view.isExpanded(at({0})));
    EXPECT_FALSE(view.isExpanded(at({0, 0})));
    auto* box = view.findChild<QMessageBox*>(QStringLiteral("branchStopped"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(QLatin1String("\"a\""))) << box->text().toStdString();
    widgettest::grab(box, QStringLiteral("tree-branch-stopped"));
    box->close();
    // Within the limit nothing is said.
    view.setBranchRowLimit(1000);
    view.setCurrentIndex(at({1}));
    QTest::keyClick(&view, Qt::Key_Asterisk);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(view.isExpanded(at({1, 0})));
}
