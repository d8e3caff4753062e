// The preferences dialog and its "Delete Log Files" question, as the menu item runs them. The session
// ends (SIGTERM) while one of them shows: it closes as its Cancel within seconds, the quit goes ahead,
// nothing the dialog showed is applied and no log file deleted after the shutdown began, and neither
// shows again while the program closes.
#include "../../General/WorkspaceFixture.h"
#include "../../shell/QuitWhileAskingSupport.h"
#include "CBackupContainer.h"
#include "PreferencesDialog.h"
#include "QuietPreferencesHost.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class PreferencesQuitClosesDialog : public WorkspaceFixture {};

} // namespace

TEST_F(PreferencesQuitClosesDialog, ASigtermWhileTheDialogOrItsDeleteLogsQuestionShowsClosesItAsItsCancel)
{
    makeBundle({{"Pref identifier", "com.mellorin.MellorinVessora"}});
    CBackupContainer::checkCreateAppSupportPath();
    CBackupContainer container;
    QuietPreferencesHost services;
    IBPreferencesController core(&container, &services);
    core.setOpenLogFilesSource([] { return QStringList(); });
    const QString logs = CBackupContainer::getLogsPath();
    const QString oldLog = logs + QStringLiteral("/log_2026-12-01_10-00-00.txt");
    ASSERT_TRUE(testsupport::writeFile(oldLog, "an earlier session's lines"));
    const bool collecting = container.isCollectLogs();

    const struct {
        const char* what;
        std::function<bool()> ask;
    } cases[] = {
        {"the preferences dialog",
         [&] {
             PreferencesDialog dialog(&core);
             services.setWindow(&dialog);
             // A change made in the dialog before the quit stays unapplied.
             QTimer::singleShot(0, &dialog, [&dialog] {
                 if (auto* collect = dialog.findChild<QCheckBox*>(QStringLiteral("collectLogs")))
                     collect->toggle();
             });
             const int answer = dialog.runDialog();
             services.setWindow(nullptr);
             return answer == 0 && !dialog.isVisible() && container.isCollectLogs() == collecting;
         }},
        {"the delete log files question",
         [&] { return core.clearLogsFolder() == 0 && QFileInfo::exists(oldLog); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quittest::sigtermWhileItAsks(c.ask);
        EXPECT_EQ(container.isCollectLogs(), collecting);
        EXPECT_TRUE(QFileInfo::exists(oldLog));
    }
}
