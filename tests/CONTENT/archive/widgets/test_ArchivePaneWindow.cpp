// The archive pane and its restore sheet over real folders: the project list, the content outline
// with its boxes, the header toggle, the restore sheet's archive list and buttons, and a save asked
// for while the save panel is open. Under an X server (Xvfb) with MV_SHOT_DIR set, screenshots of
// the pane and of the sheet are saved there.
#include "../../backup3/widgets/DialogAnswer.h"
#include "ArchivePaneTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"
#include "ArchiveMainLink.h"
#include "ArchivePaneWindow.h"
#include "ArchiveProjectListModel.h"
#include "ArchiveProjectList.h"
#include "ArchivePropertiesDialog.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IBackup.h"
#include "IBackup3Container.h"
#include "IArchiveWindowHost.h"
#include "IBContentViewController.h"
#include "QVLog.h"
#include "IBViewController.h"
#include "ICoordinator.h"
#include "IDDImageView.h"
#include "IOpenPanel.h"
#include "CBFileNameCodec.h"
#include "CBackupItem.h"
#include "ITemplateTool.h"
#include "IImageTextCell.h"
#include "IPathUtil.h"
#include "DetailedContentWindow.h"
#include "RestoreDetailsDialog.h"
#include "ScheduleDate.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include "ByteNamedPaths.h"
#include "TestSupport.h"

#include <QApplication>
#include <QIcon>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <memory>
#include <QPointer>
#include "PXBigButton.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

class ArchivePaneTest : public archivetest::PaneInWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(setUpHome({"Documents/Letters/2024.txt", "Documents/Taxes/return.pdf", "Documents/notes.md",
                                           "Projects/site/index.html", "Pictures/holiday.jpg"}));
        CBackup* documents = container.addNewBackup("Documents");
        container.addNewBackup("Photos")->setColor(QColor(84, 168, 255));
        container.makeSingleSelection(documents);
        content.addingFiles({m_home.filePath("Documents"), m_home.filePath("Projects"), m_home.filePath("Pictures")});
        showPane();
    }
    // The screen once the window (or the sheet in front of it) shows.
    void shot(const QString& fileName) { widgettest::screenShot(fileName); }

    // The project's catalogue, saved, damaged as a bad write would (its second source's path loses
    // its leading "/") and loaded again: it cannot be read whole. The damaged file's bytes come back.
    void damageCatalogue(CBackup* project, QByteArray* bytes)
    {
        ASSERT_TRUE(project->save());
        const QString catalogue = project->backupsCataloguePath();
        *bytes = testsupport::readFile(catalogue);
        const QString name = m_home.filePath("Projects");
        const QByteArray utf16(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
        const qsizetype at = bytes->indexOf(utf16);
        ASSERT_GE(at, 0);
        (*bytes)[at] = 'x';
        ASSERT_TRUE(testsupport::writeFile(catalogue, *bytes));
        EXPECT_FALSE(project->reload());
        ASSERT_TRUE(project->isCatalogueDamaged());
        pane->refresh();
    }
    QTreeView* outline() const { return pane->contentOutline(); }
};

// A build that failed shows in its row until a build goes well, whatever the date of the last good one.
TEST_F(ArchivePaneTest, ARowWhoseLastBuildFailedSaysSo)
{
    CBackup* documents = container.backupAt(0);
    ASSERT_NE(documents, nullptr);
    // Started unattended with no destination chosen: the build fails without a question.
    documents->setProcessingBySchedule(true);
    documents->build(true);
    ASSERT_TRUE(documents->lastBuildFailed());
    pane->refresh();
    EXPECT_EQ(pane->projectListModel()->rowData(0).status, "Last backup failed");
    EXPECT_EQ(pane->projectListModel()->rowData(1).status, "Never done");
}

TEST_F(ArchivePaneTest, TheListTheOutlineAndItsBoxes)
{
    // The rows as in the other kits: the name in bold over the last build date, the colour strip.
    ASSERT_EQ(pane->projectListModel()->rowCount(), 2);
    EXPECT_EQ(archivetest::currentListRow(*pane), 0);
    EXPECT_EQ(archivetest::listRowName(*pane, 0), "Documents");
    EXPECT_EQ(pane->projectListModel()->rowData(0).status, "Never done");
    EXPECT_EQ(pane->projectListModel()->rowData(1).color, QColor(84, 168, 255));
    QAbstractItemModel* model = outline()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "Documents");
    // The names are drawn by the outlines' image-and-text cell.
    EXPECT_NE(qobject_cast<IImageTextCell*>(outline()->itemDelegateForColumn(1)), nullptr);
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

    auto* remove = pane->contentView()->findChild<PXBigButton*>("removeContent");
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    outline()->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(pane->selectedRowCount(false), 1);

    // Choosing the other project shows its (empty) content.
    archivetest::chooseListRow(*pane, 1);
    EXPECT_EQ(container.findFirstSelected()->getName(), "Photos");
    EXPECT_EQ(model->rowCount(), 0);
    archivetest::chooseListRow(*pane, 0);
    outline()->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    shot("archive-window.png");
}

TEST_F(ArchivePaneTest, ASaveAskedForWhileTheSavePanelIsOpenCancelsTheFirstSave)
{
    // "Save Project..." while its panel is open: the second save comes from a timer inside the first
    // panel's loop, and the user names a file in the second panel.
    const QString folder = m_home.filePath("Saved");
    ASSERT_TRUE(QDir().mkpath(folder));
    QPointer<QDialog> outer;
    QPointer<QDialog> inner;
    bool outerShownBeside = true;
    std::unique_ptr<panetest::DialogAnswer> answerInner;
    panetest::DialogAnswer saveAgain([&](QDialog* shown) {
        outer = shown;
        // Had the first panel answered, its project file would be here.
        if (auto* panel = qobject_cast<QFileDialog*>(shown))
            panel->setDirectory(folder);
        answerInner = std::make_unique<panetest::DialogAnswer>([&](QDialog* next) {
            inner = next;
            outerShownBeside = outer && outer->isVisible();
            if (auto* panel = qobject_cast<QFileDialog*>(next)) {
                panel->setDirectory(folder);
                panel->selectFile(QStringLiteral("Second.bif"));
                QMetaObject::invokeMethod(panel, "accept");
            }
        });
        QTimer::singleShot(0, pane.get(), [this] { pane->actSaveCurrentBackupToFile(); });
    });
    pane->actSaveCurrentBackupToFile();

    ASSERT_TRUE(saveAgain.answered());
    ASSERT_TRUE(answerInner && answerInner->answered()) << "the second save showed its panel";
    EXPECT_NE(inner.data(), outer.data());
    EXPECT_EQ(inner ? inner->objectName() : QString(), QStringLiteral("ISaveDialogPanel"));
    EXPECT_FALSE(outerShownBeside) << "the first panel went when the second came";
    // Only the second save wrote: the first answered as cancelled.
    EXPECT_TRUE(QFileInfo(folder + "/Second.bif").isFile());
    EXPECT_TRUE(QDir(folder).entryList({"Documents*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    // The replaced dialog goes with its panel once its run is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outer.isNull(); }));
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
    // Deleted from the disk since the archives were made.
    ASSERT_TRUE(QDir(m_home.filePath("Pictures")).removeRecursively());
    project->refreshFromDisk(project, true, false, true);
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
    // Items gone from the source are shown as such; the others are not.
    int gone = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString tip = model->data(model->index(row, 1), Qt::ToolTipRole).toString();
        if (tip.startsWith(m_home.filePath("Pictures")))
            gone = row;
        else
            EXPECT_FALSE(tip.contains("No longer in the source")) << tip.toStdString();
    }
    ASSERT_GE(gone, 0);
    EXPECT_TRUE(model->data(model->index(gone, 1), Qt::ToolTipRole).toString().contains("No longer in the source"));
    EXPECT_TRUE(model->data(model->index(gone, 1), Qt::ForegroundRole).isValid());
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

    // While the sheet is open a build replaces the full archive: the list follows, as many archives as
    // before, and the chosen one stays chosen.
    ASSERT_EQ(sheet->archives()->currentIndex(), 0);
    project->removeArchNameByIndex(0);
    project->addArchName("full_Documents_2026-12-15_18-30-00_lp.tgz.aes256");
    pane->eventChangedProjectStatus(dynamic_cast<IBackup*>(&project->runner()));
    ASSERT_EQ(sheet->archives()->count(), 2);
    EXPECT_EQ(sheet->archives()->itemText(0), "full: 2026-12-15 18:30:00");
    EXPECT_EQ(sheet->archives()->itemText(1), "incr: 2026-12-08 18:30:00 multi-volume");
    EXPECT_EQ(sheet->archives()->currentText(), "incr: 2026-12-08 18:30:00 multi-volume");
    sheet->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace

TEST_F(ArchivePaneTest, PropertiesOpensTheProjectsSheetAndItsNameReachesTheList)
{
    auto* properties = pane->listView()->findChild<PXBigButton*>("projectProperties");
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
    EXPECT_EQ(archivetest::listRowName(*pane, 0), "Letters");
}

// The application's container outlives the window: a build started from the window makes the window
// the container's controller, and the window that goes takes itself out of the container, so a later
// start that names no controller asks no freed window.
TEST_F(ArchivePaneTest, AWindowThatGoesIsNoLongerTheContainersController)
{
    CBackupContainer& application = CBackupContainer::m_globalBackupContainer;
    ASSERT_EQ(application.processController(), nullptr);
    IArchiveWindowHost::shared().buildSelectedBackups();
    ASSERT_EQ(application.processController(), pane.get());

    IArchiveWindowHost::setShared(nullptr);
    archivetest::takePaneOutOfWindow(*pane);
    pane.reset();
    EXPECT_EQ(application.processController(), nullptr);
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
    std::unique_ptr<QMimeData> dragged(rows->mimeData({rows->index(2, ArchiveProjectListModel::ColumnName)}));
    ASSERT_TRUE(rows->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, QModelIndex()));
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

// Several projects selected in the list, with the modifier keys as a user selects them: the first is
// the current one, the properties sheet opens for it, and OK gives the split size, the filters and
// the schedule to every selected project.
TEST_F(ArchivePaneTest, SeveralSelectedProjectsShareWhatThePropertiesSheetGivesThem)
{
    container.addNewBackup("Music");
    list.setupProjectListWithContainerOrder();
    pane->refresh();
    ASSERT_EQ(pane->projectListModel()->rowCount(), 3);
    EXPECT_EQ(pane->projectListView()->selectionMode(), QAbstractItemView::ExtendedSelection);
    archivetest::chooseListRow(*pane, 0);
    QTableView* view = pane->projectListView();
    view->setFocus();
    const QRect third = view->visualRect(pane->projectListModel()->index(2, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, third.center());
    CBackup* documents = container.backupAt(0);
    CBackup* photos = container.backupAt(1);
    CBackup* music = container.backupAt(2);
    EXPECT_TRUE(documents->isSelected());
    EXPECT_FALSE(photos->isSelected());
    EXPECT_TRUE(music->isSelected());
    EXPECT_EQ(container.findFirstSelected(), documents);
    // A refresh of the list keeps both rows selected.
    pane->reloadProjectList();
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
    shot("archive-list-two-selected.png");

    pane->actShowProjectProperties(nullptr);
    auto* sheet = window->findChild<ArchivePropertiesDialog*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->findChild<QLineEdit*>("projectName")->text(), "Documents");
    auto* size = sheet->findChild<QComboBox*>("backupSizeLimit");
    ASSERT_NE(size, nullptr);
    size->setCurrentIndex(size->findData(4));
    emit size->activated(size->currentIndex());
    auto* invisible = sheet->findChild<QCheckBox*>("excludeInvisible");
    ASSERT_NE(invisible, nullptr);
    invisible->click();
    sheet->accept();
    for (CBackup* project : {documents, music}) {
        EXPECT_EQ(project->archiveSizeLimit(), 4580000u) << project->getName().toStdString();
        EXPECT_TRUE(project->filterBits() & cbfExcludeInvisible) << project->getName().toStdString();
    }
    EXPECT_EQ(photos->archiveSizeLimit(), 0u);
    EXPECT_FALSE(photos->filterBits() & cbfExcludeInvisible);
}

// "Run on a schedule" ticked in the properties sheet of two selected projects schedules both, with
// the kind and interval chosen; cleared again, it stops both. The project left out keeps its own.
TEST_F(ArchivePaneTest, TheScheduleOfThePropertiesSheetReachesEverySelectedProject)
{
    container.addNewBackup("Music");
    list.setupProjectListWithContainerOrder();
    pane->refresh();
    archivetest::chooseListRow(*pane, 0);
    QTableView* view = pane->projectListView();
    view->setFocus();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(pane->projectListModel()->index(2, 1)).center());
    CBackup* documents = container.backupAt(0);
    CBackup* photos = container.backupAt(1);
    CBackup* music = container.backupAt(2);
    ASSERT_TRUE(documents->isSelected() && music->isSelected() && !photos->isSelected());
    ASSERT_FALSE(documents->schedule().use || music->schedule().use || photos->schedule().use);

    const auto editSchedule = [&](bool on, const char* shotName) {
        pane->actShowProjectProperties(nullptr);
        auto* sheet = window->findChild<ArchivePropertiesDialog*>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isVisible());
        if (auto* tabs = sheet->findChild<QTabWidget*>("tabs"))
            for (int tab = 0; tab < tabs->count(); ++tab)
                if (tabs->tabText(tab).contains("Schedule"))
                    tabs->setCurrentIndex(tab);
        auto* scheduled = sheet->findChild<QCheckBox*>("useScheduled");
        ASSERT_NE(scheduled, nullptr);
        if (scheduled->isChecked() != on)
            scheduled->click();
        if (on) {
            auto* kind = sheet->findChild<QComboBox*>("schedulePeriodType");
            ASSERT_NE(kind, nullptr);
            kind->setCurrentIndex(kind->findData(qint32(CBSchedMinutes)));
            emit kind->activated(kind->currentIndex());
            auto* interval = sheet->findChild<QComboBox*>("atTheTimeInterval");
            ASSERT_NE(interval, nullptr);
            interval->setCurrentIndex(interval->findData(15));
            ASSERT_GE(interval->currentIndex(), 0);
            emit interval->activated(interval->currentIndex());
        }
        widgettest::grab(sheet, QLatin1String(shotName));
        sheet->accept();
        // The sheet goes once it has closed; the next opening makes a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    editSchedule(true, "archive-properties-two-scheduled");
    for (CBackup* project : {documents, music}) {
        SCOPED_TRACE(project->getName().toStdString());
        EXPECT_TRUE(project->schedule().use);
        EXPECT_EQ(project->schedule().intervalType, quint32(CBSchedMinutes));
        EXPECT_EQ(project->schedule().everyMinutes, 15);
        EXPECT_TRUE(project->getNextProcessDate().isValid());
    }
    EXPECT_FALSE(photos->schedule().use);
    EXPECT_FALSE(photos->getNextProcessDate().isValid());

    editSchedule(false, "archive-properties-two-unscheduled");
    for (CBackup* project : {documents, music}) {
        SCOPED_TRACE(project->getName().toStdString());
        EXPECT_FALSE(project->schedule().use);
        EXPECT_FALSE(project->getNextProcessDate().isValid());
    }
}

// A project whose catalogue cannot be read whole says so in its row, and the row's tip names the file
// and the damage.
TEST_F(ArchivePaneTest, AProjectWithADamagedCatalogueShowsItInTheList)
{
    CBackup* documents = container.findFirstSelected();
    QByteArray bytes;
    ASSERT_NO_FATAL_FAILURE(damageCatalogue(documents, &bytes));
    const QString catalogue = documents->backupsCataloguePath();
    EXPECT_EQ(pane->projectListModel()->rowData(0).status, "Catalogue damaged");
    const QString tip = pane->projectListModel()->data(pane->projectListModel()->index(0, 1), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QFileInfo(catalogue).fileName())) << tip.toStdString();
    EXPECT_TRUE(tip.contains("top-level item without an absolute path")) << tip.toStdString();
    EXPECT_EQ(pane->contentOutline()->model()->rowCount(), 0);
    QString hint;
    EXPECT_TRUE(content.isEmptyContentAndString(&hint));
    EXPECT_TRUE(hint.contains("cannot be read whole")) << hint.toStdString();
    // Nothing joins a tree that would never be saved.
    EXPECT_FALSE(content.addingFiles({m_home.filePath("Documents")}));
    EXPECT_EQ(documents->count(), 0);
    pane->refresh();
    shot("archive-list-damaged.png");
    EXPECT_EQ(testsupport::readFile(catalogue), bytes);
}

// The properties of a project whose catalogue cannot be read whole would never be saved: the sheet
// says why and lets nothing be changed or confirmed.
TEST_F(ArchivePaneTest, ThePropertiesOfAProjectWithADamagedCatalogueCannotBeChanged)
{
    CBackup* documents = container.findFirstSelected();
    QByteArray bytes;
    ASSERT_NO_FATAL_FAILURE(damageCatalogue(documents, &bytes));
    const QString catalogue = documents->backupsCataloguePath();
    const quint32 filters = documents->filterBits();

    pane->actShowProjectProperties(nullptr);
    auto* sheet = window->findChild<ArchivePropertiesDialog*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    auto* reason = sheet->findChild<QLabel*>("readOnlyReason");
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().contains("cannot be changed")) << reason->text().toStdString();
    EXPECT_TRUE(reason->text().contains("top-level item without an absolute path")) << reason->text().toStdString();
    EXPECT_FALSE(sheet->findChild<QPushButton*>("ok")->isEnabled());
    EXPECT_FALSE(sheet->findChild<QTabWidget*>("tabs")->isEnabled());
    EXPECT_FALSE(sheet->findChild<QLineEdit*>("projectName")->isEnabled());
    EXPECT_TRUE(sheet->findChild<QPushButton*>("cancel")->isEnabled());
    EXPECT_FALSE(sheet->findChild<QCheckBox*>("excludeInvisible")->isEnabled());
    widgettest::grab(sheet, QStringLiteral("archive-properties-damaged"));
    // Confirmed all the same (the Return key): nothing is taken.
    sheet->findChild<QCheckBox*>("excludeInvisible")->click();
    sheet->accept();
    EXPECT_EQ(documents->filterBits(), filters);
    EXPECT_EQ(testsupport::readFile(catalogue), bytes);
}

// The template buttons beside "Apps Data+": the pictures of photos, mail, music, documents and the
// address book, and a click adds the template's places to the project, as its menu item does.
TEST_F(ArchivePaneTest, TheTemplateButtonsAddTheirTemplatesPlaces)
{
    // The templates of the built bundle.
    ITemplateTool templates(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/TemplateContent.plist"));
    pane->prepareButtons();
    const QList<IDDImageView*> buttons = pane->contentView()->findChildren<IDDImageView*>();
    ASSERT_FALSE(buttons.isEmpty());
    QStringList names;
    for (IDDImageView* button : buttons)
        names << button->description();
    EXPECT_EQ(names, (QStringList{"Pictures", "Thunderbird", "Music", "Documents", "Evolution"}));
    IDDImageView* music = pane->contentView()->findChild<IDDImageView*>(QStringLiteral("template:Music"));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->description(), QStringLiteral("Music"));
    EXPECT_FALSE(music->image().isNull());
    EXPECT_TRUE(QTest::qWaitFor([music] { return music->isVisible(); }));
    ASSERT_TRUE(QDir().mkpath(m_home.filePath("Music")));
    const int before = outline()->model()->rowCount();
    QTest::mouseClick(music, Qt::LeftButton);
    EXPECT_EQ(outline()->model()->rowCount(), before + 1);
    shot("archive-template-buttons.png");
}

// The template buttons are live only while "Apps Data+" is: with no project they show greyed and a
// click adds nothing.
TEST_F(ArchivePaneTest, TheTemplateButtonsAreOffWithoutAProject)
{
    ITemplateTool templates(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/TemplateContent.plist"));
    pane->prepareButtons();
    for (IDDImageView* button : pane->contentView()->findChildren<IDDImageView*>())
        EXPECT_TRUE(button->isEnabled()) << button->description().toStdString();

    // The kit as it opens with an empty project list.
    IArchiveWindowHost::setShared(nullptr);
    archivetest::takePaneOutOfWindow(*pane);
    pane.reset();
    delete window;
    while (CBackup* project = container.backupAt(0)) {
        content.treeWillChange(project, false);
        container.removeBackupAt(0);
    }
    list.setupProjectListWithContainerOrder();
    coordinator.reloadViewData();
    pane = std::make_unique<ArchivePaneWindow>(nullptr, &coordinator, &list, &content, &restore);
    IArchiveWindowHost::setShared(pane.get());
    window = archivetest::windowWithPane(*pane, "Archive: No Projects");
    window->show();
    pane->refresh();
    ASSERT_EQ(coordinator.currentBackup(), nullptr);
    pane->prepareButtons();
    const QList<IDDImageView*> buttons = pane->contentView()->findChildren<IDDImageView*>();
    ASSERT_FALSE(buttons.isEmpty());
    auto* appsData = pane->contentView()->findChild<PXBigButton*>("appsData");
    ASSERT_NE(appsData, nullptr);
    EXPECT_FALSE(appsData->isEnabled());
    const int before = outline()->model()->rowCount();
    for (IDDImageView* button : buttons) {
        EXPECT_FALSE(button->isEnabled()) << button->description().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(outline()->model()->rowCount(), before);
    // A project added makes them live.
    CBackup* made = container.addNewBackup("Mail");
    container.makeSingleSelection(made);
    list.setupProjectListWithContainerOrder();
    pane->refresh();
    pane->validateControls();
    for (IDDImageView* button : buttons)
        EXPECT_TRUE(button->isEnabled()) << button->description().toStdString();
}

// A file whose name is not UTF-8 shows its kind's picture in the detail sheet as any other file does.
TEST_F(ArchivePaneTest, ANameThatIsNotUtf8ShowsItsKindsPicture)
{
    const QByteArray folder = QFile::encodeName(m_home.filePath("Raw"));
    ASSERT_TRUE(testsupport::writeFile(m_home.filePath("Raw/plain.txt"), "plain"));
    ASSERT_EQ(::close(::open((folder + "/caf\xe9.txt").constData(), O_CREAT | O_WRONLY, 0644)), 0);
    CBackup* project = container.addNewBackup("Raw names");
    container.makeSingleSelection(project);
    content.addingFiles({m_home.filePath("Raw")});
    list.setupProjectListWithContainerOrder();
    pane->refresh();
    pane->actShowDatailedContent();
    DetailedContentWindow* sheet = pane->detailsSheet();
    ASSERT_NE(sheet, nullptr);
    QAbstractItemModel* model = sheet->outline()->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex raw = model->index(0, 0);
    ASSERT_EQ(model->rowCount(raw), 2);
    int pictures = 0;
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < model->columnCount(raw); ++c) {
            const QModelIndex cell = model->index(row, c, raw);
            if (cell.data().toString().startsWith(QStringLiteral("caf")) || cell.data().toString() == "plain.txt") {
                EXPECT_FALSE(cell.data(Qt::DecorationRole).value<QIcon>().isNull()) << cell.data().toString().toStdString();
                ++pictures;
            }
        }
    EXPECT_EQ(pictures, 2);
    sheet->reject();
}

namespace {

// Drags the files over the outline's middle and drops them there, as the file manager does; whether
// the outline took the drag.
bool dropFilesOn(QTreeView* outline, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPointF at = outline->viewport()->rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &drop);
    return drop.isAccepted();
}

// The same with the files' URLs made from their bytes, as a file manager writes them.
bool dropBytesOn(QTreeView* outline, const QList<QByteArray>& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QByteArray& path : paths)
        urls << QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
    data.setUrls(urls);
    const QPointF at = outline->viewport()->rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &drop);
    return drop.isAccepted();
}

} // namespace

// A file and a folder whose names are not UTF-8 join the project on their own: dropped on the
// outline, and chosen with File+, whose panel lists them below Qt's own list.
TEST_F(ArchivePaneTest, NamesThatAreNotUtf8JoinByADropAndByFilePlus)
{
    const QByteArray home = QFile::encodeName(m_home.path());
    const QByteArray file = home + "/Music/bad\xff song.ogg";
    const QByteArray folder = home + "/odd\xfe folder";
    const QByteArray chosenFile = home + "/Music/chosen\xfd.ogg";
    ASSERT_TRUE(QDir().mkpath(m_home.filePath("Music")));
    // Qt cannot remove them.
    testsupport::ByteNamedPaths made;
    ASSERT_TRUE(made.folder(folder));
    for (const QByteArray& path : {file, chosenFile, folder + "/inner.txt"})
        ASSERT_TRUE(made.file(path));
    CBackup* documents = container.findFirstSelected();
    ASSERT_EQ(documents->count(), 3);

    ASSERT_TRUE(dropBytesOn(outline(), {file, folder}));
    EXPECT_EQ(documents->count(), 5);
    EXPECT_NE(documents->itemAtAbsolutePath(fileNameFromBytes(file)), nullptr);
    ASSERT_NE(documents->itemAtAbsolutePath(fileNameFromBytes(folder)), nullptr);
    // Its own items are read from it by its name.
    documents->refreshFromDisk(documents, true, false, true);
    EXPECT_NE(documents->itemAtAbsolutePath(fileNameFromBytes(folder + "/inner.txt")), nullptr);

    QStringList listed;
    list.setLastPathForAddContentFiles(m_home.filePath("Music"));
    panetest::DialogAnswer choose([&](QDialog* shown) {
        auto* panel = qobject_cast<IOpenPanel*>(shown);
        ASSERT_NE(panel, nullptr);
        QListWidget* others = panel->otherNamesList();
        for (int row = 0; row < others->count(); ++row)
            listed << others->item(row)->text();
        const QList<QListWidgetItem*> found = others->findItems(QStringLiteral("chosen\\xFD.ogg"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        found.first()->setSelected(true);
        QMetaObject::invokeMethod(panel, "accept");
    });
    pane->actAddContentFile();
    ASSERT_TRUE(choose.answered());
    EXPECT_EQ(listed, (QStringList{QStringLiteral("bad\\xFF song.ogg"), QStringLiteral("chosen\\xFD.ogg")}));
    EXPECT_EQ(documents->count(), 6);
    EXPECT_NE(documents->itemAtAbsolutePath(fileNameFromBytes(chosenFile)), nullptr);
}

// Duplicate Project keeps every source, those whose names are not UTF-8 too, by their bytes; the
// copy's catalogue keeps them so after a load.
TEST_F(ArchivePaneTest, DuplicateProjectKeepsSourcesWhoseNamesAreNotUtf8)
{
    const QByteArray home = QFile::encodeName(m_home.path());
    const QByteArray file = home + "/caf\xe9.txt";
    const QByteArray folder = home + "/odd\xfe folder";
    testsupport::ByteNamedPaths made;
    ASSERT_TRUE(made.folder(folder));
    for (const QByteArray& path : {file, folder + "/inner.txt"})
        ASSERT_TRUE(made.file(path, "bytes"));
    CBackup* documents = container.findFirstSelected();
    content.addingFiles({fileNameFromBytes(file), fileNameFromBytes(folder)});
    ASSERT_EQ(documents->count(), 5);
    pane->setPropertiesOpener([](CBackup*, QWidget*) {});

    pane->actDuplicateProject(nullptr);
    CBackup* copy = container.findBackup(QStringLiteral("Documents-copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count(), 5);
    EXPECT_NE(copy->itemAtAbsolutePath(fileNameFromBytes(file)), nullptr);
    EXPECT_NE(copy->itemAtAbsolutePath(fileNameFromBytes(folder)), nullptr);
    EXPECT_NE(copy->itemAtAbsolutePath(m_home.filePath("Projects")), nullptr);

    CBackupContainer check;
    CBackup* loaded = check.addNewBackup("x");
    ASSERT_TRUE(loaded->load(copy->backupsCataloguePath(), false));
    EXPECT_EQ(loaded->count(), 5);
    EXPECT_NE(loaded->itemAtAbsolutePath(fileNameFromBytes(file)), nullptr);
    EXPECT_NE(loaded->itemAtAbsolutePath(fileNameFromBytes(folder)), nullptr);
}

// The detail sheet as the pane opens it: files dropped on its outline join the project and show in
// it, and opening a folder row starts the walk's item count again.
TEST_F(ArchivePaneTest, TheDetailSheetTakesDroppedFilesAndAnOpenedRowCountsAnew)
{
    ASSERT_TRUE(testsupport::writeFile(m_home.filePath("Music/song.ogg"), "tune"));
    ASSERT_TRUE(testsupport::writeFile(m_home.filePath("Music/Live/take.ogg"), "live"));
    CBackup* documents = container.findFirstSelected();
    ASSERT_EQ(documents->count(), 3);
    pane->actShowDatailedContent();
    DetailedContentWindow* sheet = pane->detailsSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    QTreeView* outline = sheet->outline();
    QAbstractItemModel* model = outline->model();
    ASSERT_EQ(model->rowCount(), 3);

    ASSERT_TRUE(dropFilesOn(outline, {m_home.filePath("Music")}));
    EXPECT_EQ(documents->count(), 4);
    ASSERT_NE(documents->itemAtAbsolutePath(m_home.filePath("Music")), nullptr);
    ASSERT_EQ(model->rowCount(), 4);
    int music = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 1).data().toString() == "Music")
            music = row;
    ASSERT_GE(music, 0);
    // The main outline shows it too.
    EXPECT_EQ(pane->contentOutline()->model()->rowCount(), 4);

    // A walk counted items; the user opens the new folder's row.
    EXPECT_EQ(documents->progressText(), QStringLiteral("Importing file list: %lu items processed"));
    for (int i = 0; i < 5; ++i)
        documents->countProgress();
    ASSERT_EQ(documents->progressCount(), 5u);
    outline->expand(model->index(music, 0));
    EXPECT_TRUE(outline->isExpanded(model->index(music, 0)));
    EXPECT_EQ(documents->progressCount(), 0u);
    EXPECT_EQ(model->rowCount(model->index(music, 0)), 2);
    widgettest::grab(sheet, QStringLiteral("archive-detail-sheet-dropped"));

    // Nothing else is taken: a drag without files, or one while no project is shown.
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    QDragEnterEvent enter(outline->viewport()->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    sheet->reject();
    content.setIBackup(nullptr);
    EXPECT_FALSE(dropFilesOn(outline, {m_home.filePath("Pictures/holiday.jpg")}));
    EXPECT_EQ(documents->count(), 4);
}

// A place inside a source is no second source: File+ says why and leaves the outline as it was. A
// catalogue that lists one anyway (older versions made such) loses that row alone to File-: the
// same place inside the other source keeps its box.
TEST_F(ArchivePaneTest, FilePlusSaysAPlaceLiesInsideASourceAndFileMinusRemovesOnlyItsRow)
{
    CBackup* documents = container.findFirstSelected();
    ASSERT_EQ(documents->count(), 3);
    QStringList lines;
    QVSetMessageRouter([&](const QString& text, qint64, QObject*) { lines << text; });
    IArchiveWindowHost::setShared(pane.get());
    const auto unset = qScopeGuard([] {
        IArchiveWindowHost::setShared(nullptr);
        QVSetMessageRouter(nullptr);
    });
    const QString documentsPath = m_home.filePath("Documents");
    const QString inner = m_home.filePath("Documents/Taxes");

    panetest::DialogAnswer choose([&](QDialog* shown) {
        auto* panel = qobject_cast<IOpenPanel*>(shown);
        ASSERT_NE(panel, nullptr);
        panel->setDirectory(inner);
        panel->accept();
    });
    pane->actAddContentFile();
    ASSERT_TRUE(choose.answered());
    EXPECT_EQ(documents->count(), 3);
    EXPECT_EQ(outline()->model()->rowCount(), 3);
    EXPECT_TRUE(lines.contains(QStringLiteral("\"%1\" is not added: it lies inside \"%2\", which the backup holds already")
                                   .arg(inner, documentsPath)))
        << lines.join(u'\n').toStdString();

    // The catalogue of an older version: the inner folder as a row of its own.
    ASSERT_NE(documents->addItemFromDisk(inner), nullptr);
    documents->refreshFromDisk(documents, true, false, true);
    pane->refresh();
    QAbstractItemModel* model = outline()->model();
    ASSERT_EQ(model->rowCount(), 4);
    ASSERT_EQ(model->data(model->index(3, 1)).toString(), "Taxes");
    outline()->selectionModel()->select(model->index(3, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    panetest::DialogAnswer confirm([](QDialog* shown) {
        for (QAbstractButton* button : shown->findChildren<QAbstractButton*>())
            if (button->text() == QLatin1String("OK"))
                button->click();
    });
    auto* remove = pane->contentView()->findChild<PXBigButton*>("removeContent");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    remove->click();
    ASSERT_TRUE(confirm.answered());
    EXPECT_EQ(model->rowCount(), 3);
    ASSERT_EQ(documents->count(), 3);
    for (qsizetype i = 0; i < documents->count(); ++i)
        EXPECT_NE(documents->childAt(i)->getAbsolutePath(), inner);
    const CBackupItem* kept = documents->itemAtAbsolutePath(inner);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->getParent(), nullptr);
    EXPECT_TRUE(kept->isIncluded());
    EXPECT_EQ(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
}
