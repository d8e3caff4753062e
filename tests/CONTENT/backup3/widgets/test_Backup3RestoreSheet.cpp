// The restore sheet's window over a backup made with the real engine: a selection made in the version
// browser and restored into a chosen folder gives back exactly those files; a restore from a backup
// picked on disk shows where the items go and asks first, offers administrator rights only as a
// choice that starts off, and defaults to a chosen folder.
#include "../PaneRunFixture.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "Backup3RestoreSheet.h"
#include "IB3RestoreContentModel.h"
#include "IImageTextCell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeView>

#include <algorithm>

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

class RestoreSheetWindow : public PaneRunFixture {
protected:
    void SetUp() override
    {
        PaneRunFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core = pane->restoreController();
        sheet = std::make_unique<Backup3RestoreSheet>(core);
    }
    void TearDown() override
    {
        sheet.reset();
        PaneRunFixture::TearDown();
    }

    template <typename T>
    T* control(const char* name) const
    {
        T* widget = sheet->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // The row of the item named so below the parent row, opened in the browser.
    QModelIndex rowNamed(const QModelIndex& parent, const QString& name)
    {
        IB3RestoreContentModel* model = sheet->contentModel();
        if (parent.isValid())
            sheet->contentView()->expand(parent);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->itemForIndex(index)->name() == name)
                return index;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return QModelIndex();
    }
    // The sheet of the project's restore, once the user pointed at the folder with its backup.
    void openProjectSheet()
    {
        view.alertAnswers << 1;
        view.pathAnswers << QStringList{destFolder.path()};
        pane->actRestoreProject();
        ASSERT_TRUE(core->isSheetVisible());
        sheet->openForCore();
        ASSERT_TRUE(sheet->isVisible());
    }

    IB3RestoreController* core = nullptr;
    std::unique_ptr<Backup3RestoreSheet> sheet;
};

TEST_F(RestoreSheetWindow, ASelectionFromTheBrowserGivesBackExactlyThoseFiles)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    openProjectSheet();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Project Restore: Untitled"));
    EXPECT_EQ(sheet->versionsPopUp()->count(), 1);
    EXPECT_EQ(control<QRadioButton>("targetOriginal")->isChecked(), true);
    EXPECT_FALSE(control<QCheckBox>("externalAsAdmin")->isVisibleTo(sheet.get()));
    EXPECT_FALSE(control<QPushButton>("restoreSelected")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("restoreAll")->isEnabled());

    // The version holds the source folder "data"; what was unchecked in the pane is not there.
    IB3RestoreContentModel* model = sheet->contentModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex data = rowNamed(QModelIndex(), QStringLiteral("data"));
    // The names are drawn by the outlines' image-and-text cell, the source in bold.
    auto* browser = sheet->findChild<QTreeView*>(QStringLiteral("restoreContentView"));
    ASSERT_NE(browser, nullptr);
    auto* cell = qobject_cast<IImageTextCell*>(browser->itemDelegateForColumn(IB3RestoreContentModel::ColumnFoldersAndFiles));
    ASSERT_NE(cell, nullptr);
    cell->sizeHint(QStyleOptionViewItem(), model->index(0, IB3RestoreContentModel::ColumnFoldersAndFiles));
    EXPECT_EQ(cell->flags(), quint64(IImageTextCell::kMain));
    EXPECT_EQ(model->data(model->index(0, IB3RestoreContentModel::ColumnIncluded), Qt::CheckStateRole).toInt(),
              int(Qt::Checked));
    QStringList names;
    for (int row = 0; row < model->rowCount(data); ++row)
        names << model->data(model->index(row, 0, data)).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("keep.txt"), QStringLiteral("many"), QStringLiteral("sub")}));

    // The user selects keep.txt and the folder deep, two levels down, and restores them into a folder.
    const QModelIndex keep = rowNamed(data, QStringLiteral("keep.txt"));
    const QModelIndex deep = rowNamed(rowNamed(data, QStringLiteral("sub")), QStringLiteral("deep"));
    QItemSelectionModel* selection = sheet->contentView()->selectionModel();
    selection->select(keep, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(deep, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(control<QPushButton>("restoreSelected")->isEnabled());
    widgettest::grab(sheet.get(), QStringLiteral("restore-sheet"));

    control<QRadioButton>("targetFolder")->click();
    QTemporaryDir target;
    view.pathAnswers << QStringList{target.path()};
    const qint64 result = waitForRun([&] { control<QPushButton>("restoreSelected")->click(); });
    EXPECT_EQ(result, IBackup3Processor::ResultSuccess);
    EXPECT_FALSE(sheet->isVisible());
    // One source: laid out under its own name, as a restore of all of it is.
    EXPECT_EQ(filesBelow(target.path()),
              (QStringList{QStringLiteral("/data/keep.txt"), QStringLiteral("/data/sub/deep/leaf.txt")}));
    EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(project->currentOperation(), kB3OperationIdle);
}

TEST_F(RestoreSheetWindow, ClosingTheSheetCancelsTheRestore)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    openProjectSheet();
    EXPECT_TRUE(project->isInProcess());
    sheet->reject();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(core->isSheetVisible());
    EXPECT_FALSE(project->isInProcess());
}

TEST_F(RestoreSheetWindow, ABackupPickedOnDiskShowsTheTargetsAsksFirstAndRunsWithoutAdministratorRights)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    const QString projectFolder = destFolder.path() + QLatin1Char('/') + project->storedProjectBackupFolder();
    view.pathAnswers << QStringList{projectFolder};
    pane->actRestoreExternal();
    ASSERT_TRUE(core->isSheetVisible());
    sheet->openForCore();
    EXPECT_TRUE(sheet->windowTitle().startsWith(QStringLiteral("Restore from External Backup: ")));
    // A chosen folder is the default target; administrator rights are offered and off.
    EXPECT_TRUE(control<QRadioButton>("targetFolder")->isChecked());
    auto* admin = control<QCheckBox>("externalAsAdmin");
    EXPECT_TRUE(admin->isVisibleTo(sheet.get()));
    EXPECT_FALSE(admin->isChecked());
    EXPECT_TRUE(control<QLabel>("externalNote")->isVisibleTo(sheet.get()));
    widgettest::grab(sheet.get(), QStringLiteral("restore-sheet-external"));

    // Asked with rights chosen, the user says no: nothing is made, the sheet stays.
    QTemporaryDir target;
    admin->click();
    view.pathAnswers << QStringList{target.path()};
    view.alertAnswers << 0;
    control<QPushButton>("restoreAll")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(core->backup());
    ASSERT_FALSE(view.alertTexts.isEmpty());
    EXPECT_TRUE(view.alertTexts.last().contains(target.path()));
    EXPECT_TRUE(view.alertTexts.last().contains(QStringLiteral("runs with administrator rights")));

    // Without rights and confirmed: the temporary project restores everything into the folder.
    admin->click();
    view.pathAnswers << QStringList{target.path()};
    view.alertAnswers << 1;
    const qint64 result = waitForRun([&] { control<QPushButton>("restoreAll")->click(); });
    EXPECT_TRUE(view.alertTexts.last().contains(QStringLiteral("without administrator rights")));
    EXPECT_EQ(result, IBackup3Processor::ResultSuccess);
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(core->backup());
    EXPECT_FALSE(core->backup()->isUseAdminPrivilegesForPass(-1));
    EXPECT_EQ(core->backup()->name(), core->externalRestoreProjectName());
    EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/keep.txt")), QByteArray("keep"));
}

// The help page's part on a project's restore names only what that sheet shows: no box that only
// the sheet of a backup picked on disk has.
TEST_F(RestoreSheetWindow, TheHelpOnAProjectsRestoreNamesOnlyWhatItsSheetShows)
{
    ASSERT_TRUE(backUpFromThePane());
    openProjectSheet();
    QStringList shown;
    for (QWidget* widget : sheet->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(sheet.get()))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown << button->text().remove(QLatin1Char('&'));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            shown << label->text();
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            shown << box->title();
    }
    const QString html = QString::fromUtf8(testsupport::readFile(
        testsupport::bundlePath() + QStringLiteral("/Contents/Resources/Help/restore_qv_html.html")));
    const qsizetype from = html.indexOf(QLatin1String("<h2>Backups</h2>"));
    ASSERT_GE(from, 0);
    const qsizetype to = html.indexOf(QLatin1String("</p>"), from);
    ASSERT_GT(to, from);
    static const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"), QRegularExpression::DotMatchesEverythingOption);
    int names = 0;
    for (auto it = bold.globalMatch(html.mid(from, to - from)); it.hasNext(); ++names) {
        const QString name = it.next().captured(1).simplified();
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& text) { return text.contains(name); }))
            << name.toStdString() << " is not shown on the sheet of a project's restore";
    }
    EXPECT_GE(names, 3);
    sheet->reject();
}

} // namespace
