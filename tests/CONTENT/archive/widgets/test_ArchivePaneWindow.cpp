// The archive pane and its restore sheet over real folders: the project list, the content outline
// with its boxes, the header toggle, and the restore sheet's archive list and buttons. Under an X
// server (Xvfb) with MV_SHOT_DIR set, screenshots of the pane and of the sheet are saved there.
#include "ArchivePaneTestSupport.h"
#include "ArchiveMainLink.h"
#include "ArchivePaneWindow.h"
#include "ArchiveProjectList.h"
#include "ArchivePropertiesDialog.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IBackup.h"
#include "IBackup3Container.h"
#include "IBContentViewController.h"
#include "IBViewController.h"
#include "ICoordinator.h"
#include "IPathUtil.h"
#include "RestoreDetailsDialog.h"

#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class ArchivePaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env = std::make_unique<QByteArray>(qgetenv("MV_HOME"));
        qputenv("MV_HOME", QFile::encodeName(m_home.path()));
        for (const char* path : {"Documents/Letters/2024.txt", "Documents/Taxes/return.pdf", "Documents/notes.md",
                                 "Projects/site/index.html", "Pictures/holiday.jpg"})
            ASSERT_TRUE(testsupport::writeFile(m_home.filePath(path), "some bytes"));
        coordinator.setContentViewController(&content);
        coordinator.setViewController(&table);
        CBackup* documents = container.addNewBackup("Documents");
        container.addNewBackup("Photos")->setColor(QColor(84, 168, 255));
        container.makeSingleSelection(documents);
        content.addingFiles({m_home.filePath("Documents"), m_home.filePath("Projects"), m_home.filePath("Pictures")});
        list.setupProjectListWithContainerOrder();
        pane = std::make_unique<ArchivePaneWindow>(nullptr, &coordinator, &list, &content, &restore);
        IArchiveWindowHost::setShared(pane.get());
        window = archivetest::windowWithPane(*pane, "Archive: Documents");
        window->show();
        pane->refresh();
    }
    void TearDown() override
    {
        IArchiveWindowHost::setShared(nullptr);
        archivetest::takePaneOutOfWindow(*pane);
        pane.reset();
        delete window;
        qputenv("MV_HOME", *m_env);
    }
    void shot(const QString& name)
    {
        const QByteArray shots = qgetenv("MV_SHOT_DIR");
        if (shots.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        QTest::qWait(300);
        QCoreApplication::processEvents();
        const QString grab = QCoreApplication::applicationDirPath() + QStringLiteral("/screen_grab");
        const platform::RunResult result = platform::ProcessRunner::run(
            platform::ProcessRequest(grab, {QString::fromLocal8Bit(shots) + "/" + name}), 30000);
        EXPECT_TRUE(result.success()) << result.startError.toStdString();
    }
    QTreeView* outline() const { return pane->contentOutline(); }

    QTemporaryDir m_home;
    std::unique_ptr<QByteArray> m_env;
    CBackupContainer container;
    IBContentViewController content{false, &container};
    IBContentViewController restore{true, &container};
    IBViewController table{&container};
    ICoordinator coordinator{&container};
    ArchiveProjectList list{&coordinator, &container};
    std::unique_ptr<ArchivePaneWindow> pane;
    QWidget* window = nullptr;
};

TEST_F(ArchivePaneTest, TheListTheOutlineAndItsBoxes)
{
    ASSERT_EQ(pane->projectListView()->count(), 2);
    EXPECT_EQ(pane->projectListView()->currentRow(), 0);
    EXPECT_TRUE(pane->projectListView()->item(0)->text().startsWith("Documents\n"));
    QAbstractItemModel* model = outline()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "Documents");
    EXPECT_EQ(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The main outline never opens folders.
    EXPECT_FALSE(model->hasChildren(model->index(0, 0)));
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);

    // Clearing a box, then the header of the box column: all clear first, then all ticked.
    model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(model->data(model->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    emit outline()->header()->sectionClicked(0);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model->data(model->index(row, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    emit outline()->header()->sectionClicked(0);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model->data(model->index(row, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));

    auto* remove = pane->contentView()->findChild<QPushButton*>("removeContent");
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    outline()->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(pane->selectedRowCount(false), 1);

    // Choosing the other project shows its (empty) content.
    pane->projectListView()->setCurrentRow(1);
    EXPECT_EQ(container.findFirstSelected()->getName(), "Photos");
    EXPECT_EQ(model->rowCount(), 0);
    pane->projectListView()->setCurrentRow(0);
    outline()->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    shot("archive-window.png");
}

TEST_F(ArchivePaneTest, TheRestoreSheet)
{
    CBackup* project = container.findFirstSelected();
    project->addArchName("full_Documents_2026-12-01_18-30-00_lp.tgz.aes256");
    project->addArchName("incr_Documents_2026-12-08_18-30-00_lp.tgz.aes256.cnt3");
    for (qsizetype i = 0; i < project->count(); ++i)
        project->childAt(i)->addHistoryStateChanging(0, cbhsInArchive | cbhsOnDisk);
    project->childAt(0)->addHistoryStateChanging(1, cbhsInArchive | cbhsOnDisk);
    project->childAt(0)->setLastBackupDate(QDateTime(QDate(2026, 12, 8), QTime(18, 30)));
    pane->actRestoreProject(nullptr);
    RestoreDetailsDialog* sheet = pane->restoreSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(sheet->archives()->count(), 2);
    EXPECT_EQ(sheet->archives()->itemText(0), "incr: 2026-12-08 18:30:00 multi-volume");
    EXPECT_EQ(sheet->archives()->itemText(1), "full: 2026-12-01 18:30:00");
    EXPECT_TRUE(sheet->restoreAllButton()->isEnabled());
    EXPECT_FALSE(sheet->restoreSelectedButton()->isEnabled());
    EXPECT_FALSE(sheet->fromSelectedArchive()->isHidden());
    QAbstractItemModel* model = sheet->items()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(model->index(0, 3)).toString().isEmpty(), false);
    sheet->items()->selectionModel()->select(model->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(sheet->restoreSelectedButton()->isEnabled());
    sheet->archives()->setCurrentIndex(1);
    EXPECT_TRUE(sheet->fromSelectedArchive()->isHidden());
    sheet->archives()->setCurrentIndex(0);
    sheet->items()->selectionModel()->select(model->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sheet->move(window->x() + 90, window->y() + 30);
    shot("restore-details-sheet.png");
    sheet->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace

TEST_F(ArchivePaneTest, PropertiesOpensTheProjectsSheetAndItsNameReachesTheList)
{
    auto* properties = pane->listView()->findChild<QPushButton*>("projectProperties");
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(properties->isEnabled());
    properties->click();
    auto* sheet = window->findChild<ArchivePropertiesDialog*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    auto* name = sheet->findChild<QLineEdit*>("projectName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Documents");
    shot("archive-properties-from-pane.png");

    // A new name given in the sheet reaches the project and the list.
    name->setText("Letters");
    emit name->editingFinished();
    QPointer<ArchivePropertiesDialog> guard(sheet);
    sheet->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(container.findFirstSelected()->getName(), "Letters");
    EXPECT_TRUE(pane->projectListView()->item(0)->text().startsWith("Letters\n"));
}

// The user's order of the archive projects: a row dragged in the list goes into the backup list's
// "Projects.plist" at once, and a list set up again (a restart) shows that order.
TEST_F(ArchivePaneTest, ADraggedOrderIsSavedAndComesBackAfterARestart)
{
    platform::Bundle::setMainBundlePath(testsupport::bundlePath()); // its Info.plist names the preferences
    container.addNewBackup("Videos");
    for (int i = 0; i < container.backupCount(); ++i)
        container.backupAt(i)->setUUID(QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(i));
    const auto names = [](const QList<IBackup*>& runners) {
        QStringList list;
        for (IBackup* runner : runners)
            list << runner->getBackup()->getName();
        return list;
    };
    // The workspace, the backup list and the archive kit's link, as the program makes them.
    CBackupContainer::checkCreateAppSupportPath();
    IBackup3Container backups;
    ArchiveMainLink link(&coordinator, &list, &container);
    list.setupProjectListWithContainerOrder();
    pane->refresh();
    ASSERT_EQ(names(list.projectList()), (QStringList{"Documents", "Photos", "Videos"}));

    // The user drags the last row to the top.
    QAbstractItemModel* rows = pane->projectListView()->model();
    ASSERT_TRUE(rows->moveRows(QModelIndex(), 2, 1, QModelIndex(), 0));
    EXPECT_EQ(names(list.projectList()), (QStringList{"Videos", "Documents", "Photos"}));
    QVariantMap saved;
    ASSERT_TRUE(platform::PropertyList::readDictionary(IPathUtil::getBackupsPath() + "/Projects.plist", &saved));
    EXPECT_EQ(saved.value("ArchiveOrderList").toList(),
              (QVariantList{container.backupAt(2)->getUUID(), container.backupAt(0)->getUUID(), container.backupAt(1)->getUUID()}));

    // A restart: the list is set up from the file.
    ArchiveProjectList again(&coordinator, &container);
    again.setupProjectList();
    EXPECT_EQ(names(again.projectList()), (QStringList{"Videos", "Documents", "Photos"}));
    // A save before the archive projects are loaded keeps the stored order.
    ArchiveProjectList notLoaded(&coordinator, &container);
    EXPECT_EQ(notLoaded.orderListForSave({"kept"}), QStringList{"kept"});
    platform::Bundle::setMainBundlePath(QString());
}
