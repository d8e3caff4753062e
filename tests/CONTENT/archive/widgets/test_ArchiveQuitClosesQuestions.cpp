// The windows that the archive kit waits in, as its pane shows them: the restore sheet, the detail
// sheet and the pane's alert (the question before a restore to the original places, before a project is removed)
// and the save panel.
// The session ends (SIGTERM) while one of them shows: it closes as its Cancel within seconds and the
// quit goes ahead; the alert does not show again while the program closes.
#include "ArchivePaneTestSupport.h"
#include "../../shell/QuitWhileAskingSupport.h"
#include "ArchivePaneWindow.h"
#include "ArchiveProjectList.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "DetailedContentWindow.h"
#include "IBContentViewController.h"
#include "IBViewController.h"
#include "ICoordinator.h"
#include "RestoreDetailsDialog.h"

#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ArchiveQuitClosesQuestions : public archivetest::PaneInWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(setUpHome({"Documents/notes.md"}));
        CBackup* documents = container.addNewBackup("Documents");
        container.makeSingleSelection(documents);
        content.addingFiles({m_home.filePath("Documents")});
        documents->addArchName("full_Documents_2026-12-01_18-30-00_lp.tgz.aes256");
        for (qsizetype i = 0; i < documents->count(); ++i)
            documents->childAt(i)->addHistoryStateChanging(0, cbhsInArchive | cbhsOnDisk);
        showPane();
    }
    void TearDown() override
    {
        g_appClosing = false;
        PaneInWindowTest::TearDown();
    }
};

} // namespace

TEST_F(ArchiveQuitClosesQuestions, ASigtermWhileTheRestoreSheetShowsClosesItAsItsCancel)
{
    QSignalSpy ended(&restore, &IBContentViewController::restoreSheetEnded);
    quittest::sigtermWhileItAsks(
        [this] {
            pane->actRestoreProject(nullptr);
            RestoreDetailsDialog* sheet = pane->restoreSheet();
            if (!sheet || !sheet->isVisible())
                return false;
            return QTest::qWaitFor([sheet] { return !sheet->isVisible(); }, 10000) && sheet->result() == QDialog::Rejected;
        },
        false);
    // Its Cancel, as the button: the controller knows that the sheet ended.
    EXPECT_EQ(ended.size(), 1);
}

TEST_F(ArchiveQuitClosesQuestions, ASigtermWhileTheDetailSheetShowsClosesIt)
{
    quittest::sigtermWhileItAsks(
        [this] {
            pane->actShowDatailedContent();
            DetailedContentWindow* sheet = pane->detailsSheet();
            if (!sheet || !sheet->isVisible())
                return false;
            return QTest::qWaitFor([sheet] { return !sheet->isVisible(); }, 10000);
        },
        false);
    EXPECT_FALSE(pane->isDetailedContentSheetAttached());
}

TEST_F(ArchiveQuitClosesQuestions, ASigtermWhileThePanesAlertWaitsAnswersItCancel)
{
    const struct {
        const char* what;
        std::function<bool()> ask;
    } cases[] = {
        {"restore to the original places", [this] { return !pane->confirmRestoreToOriginalPlaces(); }},
        {"remove a project",
         [this] {
             return pane->runAlert(QStringLiteral("Do you want to remove this project from the list?"), QString(),
                                   {QStringLiteral("OK"), QStringLiteral("Cancel")})
                 != 0;
         }},
        {"save the project as", [this] { return pane->chooseSavePath(QStringLiteral("Documents"), QStringLiteral("mvar")).isEmpty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quittest::sigtermWhileItAsks(c.ask);
    }
}
